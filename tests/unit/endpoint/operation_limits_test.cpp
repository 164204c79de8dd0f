// The operation limits through the pipeline: which documents each limit
// refuses, with what body and kind; the complexity estimates and variables;
// measures kept with the cached document; and documents far deeper than the
// parser's nesting, made of fragments.

#include "endpoint/operation_limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "endpoint/pipeline.h"
#include "generated/graphql/exec.h"
#include "gql/language/parser.h"
#include "support/json_reader.h"

namespace orv::endpoint {
namespace {

class NameResolver final : public generated::ResolverRoot, public generated::QueryResolver {
 public:
  const generated::QueryResolver& Query() const override { return *this; }
  support::Result<std::unique_ptr<generated::Human>> Human(const generated::Context&,
                                                           std::string_view id) const override {
    support::Result<std::unique_ptr<generated::Human>> result;
    result.value = std::make_unique<generated::Human>(generated::Human{
        std::string(id), std::string(id), std::vector<std::shared_ptr<const generated::Human>>{}});
    return result;
  }
};

struct Recorder final : ResponseSink {
  std::optional<FailureKind> failure;
  std::string body;

  bool Admit(const runtime::OperationContext&) override { return true; }
  bool WantsResponse() override { return body.empty(); }
  void OnResponse(const runtime::Response& response) override {
    AppendResponseBody(body, response);
  }
  void OnRunEnd() override {}
  void OnFailure(FailureKind kind, const runtime::Response& response) override {
    failure = kind;
    AppendResponseBody(body, response);
  }
};

// Estimates: Query.human is 10 plus its selections (1000 for the id "big",
// the largest int64_t for "max"),
// Human.friends ten times its selections; every call is counted.
generated::ComplexityRoot Estimates(std::shared_ptr<std::atomic<int>> calls) {
  generated::ComplexityRoot root;
  root.Query.Human = [calls](int64_t child, std::string_view id) -> int64_t {
    ++*calls;
    if (id == "max") return std::numeric_limits<int64_t>::max();
    return id == "big" ? 1000 : child + 10;
  };
  root.Human.Friends = [calls](int64_t child) -> int64_t {
    ++*calls;
    return child * 10;
  };
  return root;
}

struct Fixture {
  std::shared_ptr<std::atomic<int>> estimate_calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<runtime::ExecutableSchema> schema;
  Pipeline pipeline;

  explicit Fixture(OperationLimits limits, bool estimates = false,
                   size_t max_cached_query_bytes = size_t{64} << 10)
      : schema(generated::NewExecutableSchema(generated::Config{
            std::make_shared<NameResolver>(),
            {},
            estimates ? Estimates(estimate_calls) : generated::ComplexityRoot{}})),
        pipeline(*schema, [&] {
          PipelineConfig config = DefaultPipelineConfig();
          config.limits = limits;
          config.max_cached_query_bytes = max_cached_query_bytes;
          return config;
        }()) {}

  // The status and body an HTTP transport would answer.
  std::pair<int, std::string> Answer(std::string query, std::string_view variables = "",
                                     std::string operation_name = "") const {
    RawParams params;
    params.query = std::move(query);
    params.operation_name = std::move(operation_name);
    if (!variables.empty()) params.variables = support::ParseJson(variables).value.AsObject();
    runtime::Context ctx;
    ctx.operation_start = runtime::Clock::now();
    Recorder recorder;
    pipeline.Serve(ctx, std::move(params), recorder);
    if (recorder.failure) {
      EXPECT_EQ(recorder.failure, FailureKind::kOperationLimit) << recorder.body;
      return {FailureStatus(*recorder.failure), recorder.body};
    }
    return {200, recorder.body};
  }
};

std::string Refusal(std::string_view message, int line, int column, std::string_view code) {
  return fmt::format(
      R"({{"errors":[{{"message":"{}","locations":[{{"line":{},"column":{}}}],"extensions":{{"code":"{}"}}}}],"data":null}})",
      message, line, column, code);
}

TEST(OperationLimitsTest, EachLimitRefusesWhatIsOverItAndServesTheRest) {
  const char* const kFriends = R"({ human(id: "a") { friends { friends { name } } } })";
  const char* const kFragment =
      "\n  query Q { human(id: \"a\") { ...F } }\n"
      "fragment F on Human { friends { name } }";
  const char* const kIntrospection = "{ __schema { types { fields { name } } } }";
  const char* const kAliases = R"({ a: human(id: "a") { n: name } b: human(id: "b") { id } })";
  const char* const kTwice =
      R"({ a: human(id: "a") { ...F } b: human(id: "b") { ...F } } fragment F on Human { id name })";
  const char* const kTypename = "{ __typename }";
  struct Case {
    const char* query;
    OperationLimits limits;
    // Empty: served.
    std::string refusal;
  };
  const Case cases[] = {
      // Depth: root fields are at 1; fragments add none; introspection counts.
      {kFriends, {.max_depth = 4}, ""},
      {kFriends,
       {.max_depth = 3},
       Refusal("operation has depth 4, which exceeds the limit of 3", 1, 1, kDepthLimitExceeded)},
      {kFragment, {.max_depth = 3}, ""},
      {kFragment,
       {.max_depth = 2},
       Refusal("operation has depth 3, which exceeds the limit of 2", 2, 3, kDepthLimitExceeded)},
      {kIntrospection,
       {.max_depth = 3},
       Refusal("operation has depth 4, which exceeds the limit of 3", 1, 1, kDepthLimitExceeded)},
      {kTypename, {.max_depth = 1}, ""},
      // Aliases: as written in the whole document.
      {kAliases, {.max_aliases = 3}, ""},
      {kAliases,
       {.max_aliases = 2},
       Refusal("document has 3 aliases, which exceeds the limit of 2", 1, 1, kAliasLimitExceeded)},
      {kTwice, {.max_aliases = 2}, ""},
      // Aliases come before depth.
      {kAliases,
       {.max_depth = 1, .max_aliases = 1},
       Refusal("document has 3 aliases, which exceeds the limit of 1", 1, 1, kAliasLimitExceeded)},
      {kAliases,
       {.max_depth = 1, .max_aliases = 3},
       Refusal("operation has depth 2, which exceeds the limit of 1", 1, 1, kDepthLimitExceeded)},
      // Complexity without estimates: each field 1 plus its selections; a
      // fragment each time it is spread.
      {kFriends, {.max_complexity = 4}, ""},
      {kFriends,
       {.max_complexity = 3},
       Refusal("operation has complexity 4, which exceeds the limit of 3", 1, 1,
               kComplexityLimitExceeded)},
      {kTwice,
       {.max_complexity = 5},
       Refusal("operation has complexity 6, which exceeds the limit of 5", 1, 1,
               kComplexityLimitExceeded)},
      {kIntrospection,
       {.max_complexity = 3},
       Refusal("operation has complexity 4, which exceeds the limit of 3", 1, 1,
               kComplexityLimitExceeded)},
      {kTypename, {.max_complexity = 1}, ""},
  };
  for (const Case& c : cases) {
    Fixture f(c.limits);
    // Twice: the parsing run and the cached one answer alike.
    for (int run = 0; run < 2; ++run) {
      const auto [status, body] = f.Answer(c.query);
      if (c.refusal.empty()) {
        EXPECT_EQ(status, 200) << c.query << "\n" << body;
        EXPECT_TRUE(body.starts_with(R"({"data":{)")) << c.query << "\n" << body;
      } else {
        EXPECT_EQ(status, 422) << c.query;
        EXPECT_EQ(body, c.refusal) << c.query;
      }
    }
  }
}

TEST(OperationLimitsTest, TheChosenOperationIsMeasuredAndLocated) {
  Fixture f({.max_depth = 2, .max_aliases = 2});
  const std::string document =
      "query A { x: __typename }\n"
      "query B { human(id: \"a\") { friends { id } } }";
  EXPECT_EQ(f.Answer(document, "", "A").first, 200);
  EXPECT_EQ(f.Answer(document, "", "B"),
            std::make_pair(422, Refusal("operation has depth 3, which exceeds the limit of 2", 2, 1,
                                        kDepthLimitExceeded)));
  const std::string aliased = document + "\nquery C { y: __typename z: __typename }";
  EXPECT_EQ(f.Answer(aliased, "", "A"),
            std::make_pair(422, Refusal("document has 3 aliases, which exceeds the limit of 2", 1,
                                        1, kAliasLimitExceeded)));
}

TEST(OperationLimitsTest, ComplexityFollowsTheEstimatesAndTheVariables) {
  Fixture f({.max_complexity = 100}, /*estimates=*/true);
  // friends: 10 * (name 1); human: 10 + (10 + id 1).
  const std::string literal = R"({ human(id: "a") { id friends { name } } })";
  const std::shared_ptr<const gql::Document> document = gql::ParseQuery(literal).document;
  EXPECT_EQ(OperationComplexity(*f.schema, *document, *document->Operations().front(), nullptr),
            21);
  EXPECT_EQ(f.Answer(literal).first, 200);
  const int after_first = f.estimate_calls->load();
  EXPECT_GT(after_first, 0);
  // The cached document is not measured again.
  EXPECT_EQ(f.Answer(literal).first, 200);
  EXPECT_EQ(f.estimate_calls->load(), after_first);

  // A text too long for the cache is measured on every request.
  Fixture uncached({.max_complexity = 100}, /*estimates=*/true, /*max_cached_query_bytes=*/16);
  EXPECT_EQ(uncached.Answer(literal).first, 200);
  const int once = uncached.estimate_calls->load();
  EXPECT_EQ(uncached.Answer(literal).first, 200);
  EXPECT_EQ(uncached.estimate_calls->load(), 2 * once);

  // A variable in an argument: measured on every request with its value.
  const std::string variable = "query ($id: ID!) { human(id: $id) { name } }";
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(f.Answer(variable, R"({"id":"a"})").first, 200);
    EXPECT_EQ(f.Answer(variable, R"({"id":"big"})"),
              std::make_pair(422, Refusal("operation has complexity 1000, which exceeds the "
                                          "limit of 100",
                                          1, 1, kComplexityLimitExceeded)));
  }
  // A sum past int64_t saturates.
  EXPECT_EQ(f.Answer(R"({ a: human(id: "max") { id } b: human(id: "max") { id } })"),
            std::make_pair(422, Refusal("operation has complexity 9223372036854775807, which "
                                        "exceeds the limit of 100",
                                        1, 1, kComplexityLimitExceeded)));
}

// A chain of fragments, each a level of friends deeper than the last, so
// that the operation is `levels` + 1 deep without nesting in the text.
std::string FragmentChain(int levels) {
  std::string text = R"({ human(id: "a") { ...F0 } })";
  for (int i = 0; i < levels; ++i) {
    fmt::format_to(std::back_inserter(text), "\nfragment F{} on Human {{ friends {{ ...F{} }} }}",
                   i, i + 1);
  }
  fmt::format_to(std::back_inserter(text), "\nfragment F{} on Human {{ name }}", levels);
  return text;
}

// The walks take a hundred thousand levels on their explicit stacks;
// through the pipeline, validation's own work limit refuses such a chain
// first, and the limits take over below it.
TEST(OperationLimitsTest, AHundredThousandLevelsAreMeasuredWithoutRecursion) {
  Fixture f({.max_depth = 64, .max_complexity = 1000});
  const std::string chain = FragmentChain(100'000);
  const std::shared_ptr<const gql::Document> document = gql::ParseQuery(chain).document;
  ASSERT_NE(document, nullptr);
  const gql::OperationDefinition& operation = *document->Operations().front();
  EXPECT_EQ(OperationDepth(*document, operation), 100'002);
  EXPECT_EQ(OperationComplexity(*f.schema, *document, operation, nullptr), 100'002);

  const std::string served = FragmentChain(1000);
  EXPECT_EQ(f.Answer(served),
            std::make_pair(422, Refusal("operation has depth 1002, which exceeds the limit of 64",
                                        1, 1, kDepthLimitExceeded)));
  Fixture complexity({.max_complexity = 1000});
  EXPECT_EQ(complexity.Answer(served),
            std::make_pair(422, Refusal("operation has complexity 1002, which exceeds the "
                                        "limit of 1000",
                                        1, 1, kComplexityLimitExceeded)));
}

// Each fragment spreads the next twice: as written the document is small,
// followed it is 2^40 fields, measured once per fragment.
TEST(OperationLimitsTest, FragmentsSpreadManyTimesAreMeasuredOnce) {
  std::string text = R"({ human(id: "a") { ...F0 } })";
  constexpr int kLevels = 40;
  for (int i = 0; i < kLevels; ++i) {
    fmt::format_to(std::back_inserter(text),
                   "\nfragment F{} on Human {{ ...F{} friends {{ ...F{} }} }}", i, i + 1, i + 1);
  }
  fmt::format_to(std::back_inserter(text), "\nfragment F{} on Human {{ id }}", kLevels);
  const std::shared_ptr<const gql::Document> document = gql::ParseQuery(text).document;
  ASSERT_NE(document, nullptr);
  const gql::OperationDefinition& operation = *document->Operations().front();
  EXPECT_EQ(OperationDepth(*document, operation), kLevels + 2);
  Fixture f({.max_complexity = 1});
  // c(F40) = 1; c(Fi) = c(Fi+1) + 1 + c(Fi+1) = 2^(41-i) - 1; human adds 1.
  EXPECT_EQ(OperationComplexity(*f.schema, *document, operation, nullptr),
            (int64_t{1} << (kLevels + 1)));
}

}  // namespace
}  // namespace orv::endpoint
