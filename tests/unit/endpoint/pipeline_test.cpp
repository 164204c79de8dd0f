#include "endpoint/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "generated/graphql/exec.h"
#include "support/json_reader.h"
#include "support/sha256.h"

namespace orv::endpoint {
namespace {

// Answers every id with a human of that name, and remembers the ids it got.
class EchoResolver final : public generated::ResolverRoot, public generated::QueryResolver {
 public:
  const generated::QueryResolver& Query() const override { return *this; }
  support::Result<std::unique_ptr<generated::Human>> Human(const generated::Context&,
                                                           std::string_view id) const override {
    std::lock_guard lock(mutex_);
    ids_.emplace_back(id);
    support::Result<std::unique_ptr<generated::Human>> result;
    if (id == "missing") {
      result.error = support::Error("no such human");
      return result;
    }
    result.value = std::make_unique<generated::Human>(generated::Human{
        std::string(id), std::string(id), std::vector<std::shared_ptr<const generated::Human>>{}});
    return result;
  }
  std::vector<std::string> Ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> ids_;
};

struct Fixture {
  std::shared_ptr<EchoResolver> resolver = std::make_shared<EchoResolver>();
  std::shared_ptr<runtime::ExecutableSchema> schema =
      generated::NewExecutableSchema(generated::Config{resolver, {}, {}});
  Pipeline pipeline;

  explicit Fixture(PipelineConfig config = DefaultPipelineConfig())
      : pipeline(*schema, std::move(config)) {}

  static runtime::Context Ctx() {
    runtime::Context ctx;
    ctx.operation_start = runtime::Clock::now();
    return ctx;
  }

  // The body and status an HTTP transport would write.
  std::pair<int, std::string> Answer(RawParams params) const {
    const runtime::Context ctx = Ctx();
    PreparedOperation prepared = pipeline.PrepareOperation(ctx, std::move(params));
    std::string body;
    if (!prepared.Ok()) {
      const int status = PreparationFailureStatus(prepared.errors);
      AppendResponseBody(body,
                         pipeline.RespondWithErrors(ctx.WithOperation(prepared.operation.get()),
                                                    std::move(prepared.errors)));
      return {status, body};
    }
    RunningOperation running = pipeline.RunOperation(ctx, *prepared.operation);
    std::optional<runtime::Response> response = running.handler(running.context);
    EXPECT_TRUE(response.has_value());
    EXPECT_FALSE(running.handler(running.context).has_value()) << "a second response";
    if (response) AppendResponseBody(body, *response);
    return {200, body};
  }

  std::pair<int, std::string> Answer(std::string query, std::string_view variables = "",
                                     std::string_view extensions = "") const {
    RawParams params;
    params.query = std::move(query);
    if (!variables.empty()) params.variables = support::ParseJson(variables).value.AsObject();
    if (!extensions.empty()) params.extensions = support::ParseJson(extensions).value.AsObject();
    return Answer(std::move(params));
  }
};

TEST(PipelineTest, QueryCacheParsesEachValidTextOnceUntilEvicted) {
  Fixture f;
  const std::string first = "{ h0: human(id: \"a\") { id } }";
  f.Answer(first);
  f.Answer(first);
  EXPECT_EQ(f.pipeline.ParseCount(), 1u);

  // Failures are never cached.
  f.Answer("{ human(id: \"a\") { nope } }");
  f.Answer("{ human(id: \"a\") { nope } }");
  f.Answer("{");
  f.Answer("{");
  f.Answer("fragment F on Human { id }");
  EXPECT_EQ(f.pipeline.ParseCount(), 6u);

  // 999 other texts leave the first cached; the 1000th evicts it. Texts that
  // differ only in white space are different texts.
  for (int i = 1; i < 1000; ++i) f.Answer(fmt::format("{{ h{}: human(id: \"a\") {{ id }} }}", i));
  EXPECT_EQ(f.pipeline.ParseCount(), 6u + 999u);
  f.Answer(first);
  EXPECT_EQ(f.pipeline.ParseCount(), 6u + 999u);
  f.Answer(first + " ");
  EXPECT_EQ(f.pipeline.ParseCount(), 6u + 1000u);
  const uint64_t before = f.pipeline.ParseCount();
  f.Answer(fmt::format("{{ h{}: human(id: \"a\") {{ id }} }}", 1));
  EXPECT_EQ(f.pipeline.ParseCount(), before + 1) << "h1 was the least recently used";
  f.Answer(first);
  EXPECT_EQ(f.pipeline.ParseCount(), before + 1);
}

TEST(PipelineTest, ConcurrentRequestsForANewTextAllSucceed) {
  Fixture f;
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(8);
  for (size_t t = 0; t < bodies.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        bodies[t] = f.Answer(fmt::format("{{ a{}: human(id: \"x\") {{ name }} }}", i % 10)).second;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& body : bodies) EXPECT_EQ(body, R"({"data":{"a9":{"name":"x"}}})");
  EXPECT_GE(f.pipeline.ParseCount(), 10u);
}

TEST(PipelineTest, PersistedQueriesAndTheirCache) {
  Fixture f;
  auto ext = [](const std::string& hash) {
    return fmt::format(R"({{"persistedQuery":{{"sha256Hash":"{}","version":1}}}})", hash);
  };
  const std::string query = "{ human(id: \"p\") { name } }";
  const std::string hash = support::Sha256Hex(query);
  const std::string not_found =
      R"({"errors":[{"message":"PersistedQueryNotFound","extensions":{"code":"PERSISTED_QUERY_NOT_FOUND"}}],"data":null})";
  EXPECT_EQ(f.Answer("", "", ext(hash)), std::make_pair(200, not_found));
  EXPECT_EQ(f.Answer(query, "", ext(hash)).second, R"({"data":{"human":{"name":"p"}}})");
  EXPECT_EQ(f.Answer("", "", ext(hash)).second, R"({"data":{"human":{"name":"p"}}})");

  // The statistics entry tells whether the text came along.
  RawParams params;
  params.extensions = support::ParseJson(ext(hash)).value.AsObject();
  PreparedOperation prepared = f.pipeline.PrepareOperation(Fixture::Ctx(), std::move(params));
  ASSERT_TRUE(prepared.Ok());
  const auto& stats = std::any_cast<const ApqStats&>(prepared.operation->stats.entries.at("APQ"));
  EXPECT_EQ(stats.hash, hash);
  EXPECT_FALSE(stats.sent_query);
  EXPECT_EQ(prepared.operation->raw_query, query);

  // 100 other hashes push it out.
  for (int i = 0; i < 100; ++i) {
    const std::string other = fmt::format("{{ o{}: __typename }}", i);
    f.Answer(other, "", ext(support::Sha256Hex(other)));
  }
  EXPECT_EQ(f.Answer("", "", ext(hash)).second, not_found);
}

TEST(PipelineTest, OperationContextAfterPreparation) {
  Fixture f;
  runtime::Context ctx = Fixture::Ctx();
  RawParams params;
  params.query = "query A { __typename } query B($id: ID!) { human(id: $id) { id } }";
  params.operation_name = "B";
  params.variables = support::ParseJson(R"({"id":12345678901234567890,"x":1})").value.AsObject();
  params.read_time = {ctx.operation_start, runtime::Clock::now()};
  PreparedOperation prepared = f.pipeline.PrepareOperation(ctx, std::move(params));
  ASSERT_TRUE(prepared.Ok());
  const runtime::OperationContext& op = *prepared.operation;
  EXPECT_EQ(op.operation->name, "B");
  EXPECT_FALSE(op.disable_introspection);
  ASSERT_EQ(op.variables.Size(), 1u);
  EXPECT_EQ(op.variables.Find("id")->AsNumber(), "12345678901234567890");
  EXPECT_EQ(op.stats.operation_start, ctx.operation_start);
  EXPECT_LE(op.stats.read.end, op.stats.parsing.start);
  EXPECT_LE(op.stats.parsing.start, op.stats.parsing.end);
  EXPECT_LE(op.stats.validation.start, op.stats.validation.end);

  // The twenty digits reach the resolver as they were sent.
  RunningOperation running = f.pipeline.RunOperation(ctx, *prepared.operation);
  std::optional<runtime::Response> response = running.handler(running.context);
  ASSERT_TRUE(response);
  EXPECT_EQ(f.resolver->Ids(), std::vector<std::string>{"12345678901234567890"});

  // A failed preparation still hands back what it made.
  RawParams bad;
  bad.query = "query ($id: ID!) { human(id: $id) { id } }";
  PreparedOperation failed = f.pipeline.PrepareOperation(ctx, std::move(bad));
  ASSERT_FALSE(failed.Ok());
  ASSERT_TRUE(failed.operation);
  EXPECT_NE(failed.operation->document, nullptr);
  EXPECT_TRUE(failed.operation->disable_introspection);
}

TEST(PipelineTest, ResponsesCarryDataTextAndErrorsInOrder) {
  Fixture f;
  // Data text made by the resolver is escaped like every other part of the body.
  EXPECT_EQ(f.Answer("query($id: ID!) { human(id: $id) { name } }",
                     "{\"id\":\"<a&b>\xE2\x80\xA8\xE2\x80\xA9\"}")
                .second,
            R"({"data":{"human":{"name":"\u003ca\u0026b\u003e\u2028\u2029"}}})");
  EXPECT_EQ(
      f.Answer("{ a: human(id: \"missing\") { id } b: human(id: \"x\") { id } }").second,
      R"({"errors":[{"message":"no such human","path":["a"]}],"data":{"a":null,"b":{"id":"x"}}})");
  EXPECT_EQ(
      f.Answer("mutation { human(id: \"x\") { id } }"),
      std::make_pair(
          200,
          std::string(R"({"errors":[{"message":"unsupported GraphQL operation"}],"data":null})")));
}

TEST(PipelineTest, StatusRule) {
  auto coded = [](std::string_view code) {
    runtime::GqlError error("e");
    if (!code.empty()) error.SetCode(code);
    return error;
  };
  EXPECT_EQ(PreparationFailureStatus({coded(kParseFailed)}), 422);
  EXPECT_EQ(PreparationFailureStatus({coded(""), coded(kValidationFailed)}), 422);
  EXPECT_EQ(PreparationFailureStatus({coded(kPersistedQueryNotFound)}), 200);
  EXPECT_EQ(PreparationFailureStatus({coded("")}), 200);
}

TEST(PipelineTest, PresenterRecoverAndFailures) {
  PipelineConfig config = DefaultPipelineConfig();
  config.error_presenter = [](const runtime::Context&, runtime::GqlError error) {
    error.message = "presented: " + error.message;
    return error;
  };
  config.recover_func = [](const runtime::Context&, std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      return runtime::GqlError(std::string("recovered ") + e.what());
    }
  };
  Fixture f(config);
  // Field errors go through the presenter; preparation errors are sent as they are.
  EXPECT_EQ(
      f.Answer("{ human(id: \"missing\") { id } }").second,
      R"({"errors":[{"message":"presented: no such human","path":["human"]}],"data":{"human":null}})");
  EXPECT_EQ(
      f.Answer("{").second,
      R"({"errors":[{"message":"Expected Name, found \u003cEOF\u003e","locations":[{"line":1,"column":2}],"extensions":{"code":"GRAPHQL_PARSE_FAILED"}}],"data":null})");
  EXPECT_EQ(
      f.pipeline.PresentFailure(Fixture::Ctx(), std::make_exception_ptr(std::runtime_error("boom")))
          .message,
      "presented: recovered boom");

  Fixture defaults;
  testing::internal::CaptureStderr();
  const runtime::GqlError error = defaults.pipeline.PresentFailure(
      Fixture::Ctx(), std::make_exception_ptr(std::runtime_error("boom")));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.message, "internal system error");
  EXPECT_TRUE(error.path.empty());
  EXPECT_TRUE(error.extensions.Empty());
  EXPECT_TRUE(report.starts_with("boom\n\n")) << report;
}

TEST(PipelineTest, CachesMustHaveAPositiveSize) {
  auto schema =
      generated::NewExecutableSchema(generated::Config{std::make_shared<EchoResolver>(), {}, {}});
  for (int which = 0; which < 2; ++which) {
    PipelineConfig config = DefaultPipelineConfig();
    (which == 0 ? config.query_cache_size : config.persisted_query_cache_size) = 0;
    try {
      Pipeline pipeline(*schema, config);
      ADD_FAILURE() << "made a cache of size 0";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "unexpected error creating cache: Must provide a positive size");
    }
  }
}

TEST(PipelineTest, UploadsAreRefusedInDeclaredVariablesAndDroppedElsewhere) {
  Fixture f;
  auto upload = std::make_shared<Upload>();
  upload->file_name = "a.txt";
  RawParams declared;
  declared.query = "query ($id: ID!) { human(id: $id) { id } }";
  declared.variables.emplace();
  declared.variables->Set("id", support::Value(std::shared_ptr<const support::Opaque>(upload)));
  EXPECT_EQ(
      f.Answer(std::move(declared)),
      std::make_pair(
          422,
          std::string(
              R"({"errors":[{"message":"cannot use struct as ID","path":["variable","id"],"extensions":{"code":"GRAPHQL_VALIDATION_FAILED"}}],"data":null})")));

  RawParams undeclared;
  undeclared.query = "{ human(id: \"x\") { id } }";
  undeclared.variables.emplace();
  undeclared.variables->Set("file", support::Value(std::shared_ptr<const support::Opaque>(upload)));
  EXPECT_EQ(f.Answer(std::move(undeclared)).second, R"({"data":{"human":{"id":"x"}}})");
}

}  // namespace
}  // namespace orv::endpoint

namespace orv::endpoint {
namespace {

TEST(PipelineTest, LongTextsAreNeverCached) {
  PipelineConfig config = DefaultPipelineConfig();
  config.max_cached_query_bytes = 64;
  Fixture f(config);
  const std::string short_text = "{ human(id: \"a\") { id } }";
  const std::string long_text = short_text + std::string(64, ' ');
  for (int i = 0; i < 2; ++i) {
    f.Answer(short_text);
    f.Answer(long_text);
  }
  EXPECT_EQ(f.pipeline.ParseCount(), 3u);

  // Nor registered as persisted queries: the client is told to send the text again.
  const std::string ext = fmt::format(R"({{"persistedQuery":{{"sha256Hash":"{}","version":1}}}})",
                                      support::Sha256Hex(long_text));
  EXPECT_EQ(f.Answer(long_text, "", ext).second, R"({"data":{"human":{"id":"a"}}})");
  EXPECT_EQ(
      f.Answer("", "", ext).second,
      R"({"errors":[{"message":"PersistedQueryNotFound","extensions":{"code":"PERSISTED_QUERY_NOT_FOUND"}}],"data":null})");
}

}  // namespace
}  // namespace orv::endpoint
