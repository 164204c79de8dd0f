/*
 * Runs GraphQL requests through a Pipeline over a generated schema and checks bodies, failure
 * kinds, cache behaviour, prepared state and counted metrics. A Fixture ties a resolver, a schema
 * and a pipeline together; its Answer builds raw parameters, serves them into a Recorder and turns
 * what was recorded into a status and a body. The resolver remembers the ids it was asked for, so
 * a test can also tell whether an operation really ran. Cache tests depend on the exact order of
 * requests, since each lookup may change which entry is evicted next.
 */
#include "endpoint/pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "generated/graphql/exec.h"
#include "support/json_reader.h"
#include "support/metrics.h"
#include "support/sha256.h"

namespace orv::endpoint {
namespace {

// Answers every id with a human of that name, and remembers the ids it got.
class EchoResolver final : public generated::ResolverRoot, public generated::QueryResolver {
 public:
  // The object serves as both root and query resolver, so one shared pointer in the config is
  // enough to reach the id log afterwards.
  const generated::QueryResolver& Query() const override { return *this; }
  support::Result<std::unique_ptr<generated::Human>> Human(const generated::Context&,
                                                           std::string_view id) const override {
    // The concurrency test resolves from eight threads through one resolver, so the log is written
    // under the lock.
    std::lock_guard lock(mutex_);
    // Logged before the check for "missing", so an id that ends in an error still counts as a
    // resolver call.
    ids_.emplace_back(id);
    support::Result<std::unique_ptr<generated::Human>> result;
    if (id == "missing") {
      // The value stays null beside the error; the response then shows the field as null and lists
      // the message under its path.
      result.error = support::Error("no such human");
      return result;
    }
    // The third member is the friends list, left empty, which is why a selection of friends
    // answers with [] in the expected bodies.
    result.value = std::make_unique<generated::Human>(generated::Human{
        std::string(id), std::string(id), std::vector<std::shared_ptr<const generated::Human>>{}});
    return result;
  }
  // Returns a copy taken under the lock, so the caller can compare it while other threads go on
  // resolving.
  std::vector<std::string> Ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
  }

 private:
  // Both members are mutable because the resolver interface is const, yet each call has to lock
  // and append.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> ids_;
};

// Writes down what Serve tells, asking for every response; throws the
// failure it is given from Admit, when one is.
struct Recorder final : ResponseSink {
  // Null by default, in which case Admit lets the operation through.
  std::exception_ptr throw_at_admit;
  std::optional<FailureKind> failure;
  // Shared by ordinary responses and failures; whether failure is set tells which of the two a
  // body came from.
  std::vector<std::string> bodies;
  bool ended = false;

  bool Admit(const runtime::OperationContext&) override {
    if (throw_at_admit) std::rethrow_exception(throw_at_admit);
    return true;
  }
  bool WantsResponse() override { return true; }
  void OnResponse(const runtime::Response& response) override {
    // emplace_back yields a reference to the new empty string, and the body is appended straight
    // into it.
    AppendResponseBody(bodies.emplace_back(), response);
  }
  void OnRunEnd() override { ended = true; }
  void OnFailure(FailureKind kind, const runtime::Response& response) override {
    failure = kind;
    AppendResponseBody(bodies.emplace_back(), response);
  }
};

// The order of the members matters: the schema is built from the resolver and the pipeline from
// the schema. Destruction goes the other way round, so the pipeline is gone before the schema it
// was given.
struct Fixture {
  std::shared_ptr<EchoResolver> resolver = std::make_shared<EchoResolver>();
  std::shared_ptr<runtime::ExecutableSchema> schema =
      generated::NewExecutableSchema(generated::Config{resolver, {}, {}});
  Pipeline pipeline;

  explicit Fixture(PipelineConfig config = DefaultPipelineConfig())
      : pipeline(*schema, std::move(config)) {}

  // Static, so that tests calling the pipeline directly can use it without going through Serve or
  // Answer.
  static runtime::Context Ctx() {
    runtime::Context ctx;
    ctx.operation_start = runtime::Clock::now();
    return ctx;
  }

  // Uses a fresh recorder for each request, so bodies and failures of earlier requests never mix
  // in. A test that needs Admit to throw has to pass its own recorder to the pipeline instead.
  Recorder Serve(RawParams params) const {
    Recorder recorder;
    pipeline.Serve(Ctx(), std::move(params), recorder);
    return recorder;
  }

  // The body and status an HTTP transport would write.
  std::pair<int, std::string> Answer(RawParams params) const {
    Recorder recorder = Serve(std::move(params));
    if (recorder.failure) {
      // EXPECT does not stop the function, so at(0) below throws if no body was recorded instead
      // of reading past the end.
      EXPECT_EQ(recorder.bodies.size(), 1u);
      return {FailureStatus(*recorder.failure), recorder.bodies.at(0)};
    }
    // Without a failure the run must have reached its end. The status is then 200 even if the body
    // lists field errors.
    EXPECT_TRUE(recorder.ended);
    EXPECT_EQ(recorder.bodies.size(), 1u) << "a query yields exactly one response";
    return {200, recorder.bodies.empty() ? std::string() : recorder.bodies.front()};
  }

  // Empty variables or extensions leave the optional unset, which is not the same as sending an
  // empty object. Text that is given must be a valid JSON object, since the parsed value is used
  // as one directly.
  static RawParams Params(std::string query, std::string_view variables = "",
                          std::string_view extensions = "") {
    RawParams params;
    params.query = std::move(query);
    if (!variables.empty()) params.variables = support::ParseJson(variables).value.AsObject();
    if (!extensions.empty()) params.extensions = support::ParseJson(extensions).value.AsObject();
    return params;
  }

  std::pair<int, std::string> Answer(std::string query, std::string_view variables = "",
                                     std::string_view extensions = "") const {
    return Answer(Params(std::move(query), variables, extensions));
  }
};

// ParseCount tells hits from misses: it stays put on a hit and grows by one when a text has to be
// parsed. The arithmetic assumes that the default cache holds 1000 documents.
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
  // One parse for the valid text plus five for the failures: two each for the unknown field and
  // the lone brace, one for the fragment. Had a failure been cached, its repeat would not have
  // counted.
  EXPECT_EQ(f.pipeline.ParseCount(), 6u);

  // 999 other texts leave the first cached; the 1000th evicts it. Texts that
  // differ only in white space are different texts.
  for (int i = 1; i < 1000; ++i) f.Answer(fmt::format("{{ h{}: human(id: \"a\") {{ id }} }}", i));
  // The cache is now exactly full: h0, which is the first text, and h1 to h999 make 1000 entries.
  EXPECT_EQ(f.pipeline.ParseCount(), 6u + 999u);
  // This hit does more than check that the text is still there: it makes h0 the most recently used
  // entry, leaving h1 as the next to go.
  f.Answer(first);
  EXPECT_EQ(f.pipeline.ParseCount(), 6u + 999u);
  // The trailing space makes this the 1001st distinct valid text, so it is parsed and pushes out
  // h1.
  f.Answer(first + " ");
  EXPECT_EQ(f.pipeline.ParseCount(), 6u + 1000u);
  const uint64_t before = f.pipeline.ParseCount();
  f.Answer(fmt::format("{{ h{}: human(id: \"a\") {{ id }} }}", 1));
  EXPECT_EQ(f.pipeline.ParseCount(), before + 1) << "h1 was the least recently used";
  // Parsing h1 again evicted h2, the oldest by then, so h0 is still a hit.
  f.Answer(first);
  EXPECT_EQ(f.pipeline.ParseCount(), before + 1);
}

// The memo of collected fields lives with the cached document: none for the
// run that parsed the text, the entry's own from its second run on, and none
// for a text too long to be cached.
TEST(PipelineTest, TheMemoComesWithTheCachedDocument) {
  PipelineConfig config = DefaultPipelineConfig();
  // The main text is 42 bytes long and fits; with 64 spaces added it has 106 and does not.
  config.max_cached_query_bytes = 64;
  Fixture f(config);
  // Only prepares the operation and never executes it, so a call can parse and cache a text but
  // leaves its memo unfilled. The returned shared pointer keeps the memo alive for the comparisons
  // below.
  auto memo_of = [&](const std::string& text) {
    PreparedOperation prepared = f.pipeline.PrepareOperation(Fixture::Ctx(), Fixture::Params(text));
    EXPECT_TRUE(prepared.Ok()) << text;
    return prepared.operation->memo;
  };
  const std::string text = "{ human(id: \"a\") { id friends { name } } }";
  EXPECT_EQ(memo_of(text), nullptr);
  const std::shared_ptr<gql::CollectMemo> memo = memo_of(text);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo_of(text), memo);
  PreparedOperation again = f.pipeline.PrepareOperation(Fixture::Ctx(), Fixture::Params(text));
  // The memo refers to the very document that later runs receive, compared by address and not by
  // content.
  EXPECT_EQ(&memo->GetDocument(), again.operation->document.get());
  const std::string other = "{ human(id: \"b\") { id } }";
  // The first call parses the text and would give a null memo, which differs from any real one;
  // only the second call makes the comparison below mean something.
  memo_of(other);
  EXPECT_NE(memo_of(other), memo);

  // Runs of the cached text fill its memo.
  EXPECT_EQ(memo->Used(), 0u);
  // Answer executes the operation, unlike memo_of, and that is what makes Used rise from 0.
  EXPECT_EQ(f.Answer(text).second, R"({"data":{"human":{"id":"a","friends":[]}}})");
  EXPECT_GT(memo->Used(), 0u);

  const std::string long_text = text + std::string(64, ' ');
  // The second pass is the telling one: a cached text would have a memo by then.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(memo_of(long_text), nullptr);
}

// An operation that only introspects the schema and reads no variable is
// answered from the data text its cached document keeps; every other one runs
// each time (its resolvers too), and the answers stay the same bytes.
TEST(PipelineTest, AnswersThatNeverChangeAreKeptWithTheCachedDocument) {
  // This pipeline gets a resolver of its own, so that calls made through the fixture, which only
  // supplies reference answers, do not show up in the ids checked at the end.
  auto echo = std::make_shared<EchoResolver>();
  generated::Config cfg;
  cfg.Resolvers = echo;
  std::shared_ptr<runtime::ExecutableSchema> schema = generated::NewExecutableSchema(cfg);
  Pipeline pipeline(*schema);
  Fixture f;
  // Looks for kept data by preparing the text once more. That lookup runs no resolver and stores
  // no data, but it does count as a use of the cached document.
  const auto kept = [&](const std::string& text, std::string_view variables = "") {
    PreparedOperation prepared =
        pipeline.PrepareOperation(Fixture::Ctx(), Fixture::Params(text, variables));
    EXPECT_TRUE(prepared.Ok()) << text;
    const gql::CollectMemo* memo = prepared.operation->memo.get();
    return memo != nullptr && memo->KeptData(*prepared.operation->operation) != nullptr;
  };
  // Serves through the pipeline under test, whereas the fixture's Answer goes through a separate
  // pipeline with separate caches.
  const auto answer = [&](const std::string& text, std::string_view variables = "") {
    Recorder recorder;
    pipeline.Serve(Fixture::Ctx(), Fixture::Params(text, variables), recorder);
    EXPECT_EQ(recorder.bodies.size(), 1u) << text;
    return recorder.bodies.empty() ? std::string() : recorder.bodies.front();
  };

  // Mixes __typename, an inline fragment, __schema and an aliased __type, so that the kept text
  // has to cover nested introspection and not just a single field.
  const std::string introspection =
      R"({ __typename ... on Query { __schema { queryType { name } } } )"
      R"(t: __type(name: "Human") { fields { name } } })";
  const std::string first = answer(introspection);
  EXPECT_EQ(first, f.Answer(introspection).second);
  EXPECT_FALSE(kept(introspection)) << "the run that parsed the text has no memo";
  // The second run is the first to have a memo, so it can leave its data text there; the three
  // runs further down are answered from that text.
  EXPECT_EQ(answer(introspection), first);
  EXPECT_TRUE(kept(introspection));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answer(introspection), first);

  struct Case {
    std::string text;
    std::string_view variables;
    bool keeps;
  };
  // In turn: a resolved field beside __typename, a type name read from a variable, a named
  // fragment spread, and a lookup of an unknown type. Only the last is kept, so a null result does
  // not prevent keeping, while a spread does, even when its fragment holds nothing but __typename.
  const Case cases[] = {
      {R"({ __typename human(id: "k") { name } })", "", false},
      {R"(query ($n: String!) { __type(name: $n) { name } })", R"({"n": "Human"})", false},
      {R"({ ...F } fragment F on Query { __typename })", "", false},
      {R"({ __type(name: "Nothing") { name } h: __type(name: "Human") { name } })", "", true},
  };
  for (const Case& c : cases) {
    const std::string body = f.Answer(c.text, c.variables).second;
    // Three runs are needed to cover each stage: the first parses, the second has the memo and may
    // fill it, and the third may be answered from it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(answer(c.text, c.variables), body) << c.text;
    EXPECT_EQ(kept(c.text, c.variables), c.keeps) << c.text;
  }
  // One entry for each of the three answers to the first case. A kept answer would have skipped
  // the resolver and left fewer; the calls to kept add none because they do not execute.
  EXPECT_EQ(echo->Ids(), (std::vector<std::string>{"k", "k", "k"}));
  // The same text as in the second case but another variable value: reusing the answer for Human
  // would give the wrong name here.
  EXPECT_EQ(answer(R"(query ($n: String!) { __type(name: $n) { name } })", R"({"n": "Query"})"),
            R"({"data":{"__type":{"name":"Query"}}})");
}

TEST(PipelineTest, ConcurrentRequestsForANewTextAllSucceed) {
  Fixture f;
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(8);
  for (size_t t = 0; t < bodies.size(); ++t) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // Each thread writes only its own slot of bodies, so the vector needs no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        bodies[t] = f.Answer(fmt::format("{{ a{}: human(id: \"x\") {{ name }} }}", i % 10)).second;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The last round is i = 49, and 49 % 10 = 9, so each slot ends up with the answer for alias a9.
  for (const std::string& body : bodies) EXPECT_EQ(body, R"({"data":{"a9":{"name":"x"}}})");
  // Only a lower bound: there are ten distinct texts, but threads that miss on the same text at
  // the same time may each parse it.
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
  // A hash sent alone cannot be answered until its text has been registered. The status is 200
  // although this is a failure, and the client is expected to retry with both, as the next request
  // does.
  EXPECT_EQ(f.Answer("", "", ext(hash)), std::make_pair(200, not_found));
  EXPECT_EQ(f.Answer(query, "", ext(hash)).second, R"({"data":{"human":{"name":"p"}}})");
  EXPECT_EQ(f.Answer("", "", ext(hash)).second, R"({"data":{"human":{"name":"p"}}})");

  // The statistics entry tells whether the text came along.
  RawParams params;
  params.extensions = support::ParseJson(ext(hash)).value.AsObject();
  PreparedOperation prepared = f.pipeline.PrepareOperation(Fixture::Ctx(), std::move(params));
  ASSERT_TRUE(prepared.Ok());
  // The cast throws if the entry holds another type, so the test fails here rather than reading a
  // wrong object.
  const auto& stats = std::any_cast<const ApqStats&>(prepared.operation->stats.entries.at("APQ"));
  EXPECT_EQ(stats.hash, hash);
  EXPECT_FALSE(stats.sent_query);
  // The request carried only the hash; the text was filled in from the persisted query cache.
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
  // Builds new parameters for each use, because preparing and serving both consume what they are
  // given.
  auto params = [&] {
    RawParams params =
        Fixture::Params("query A { __typename } query B($id: ID!) { human(id: $id) { id } }",
                        R"({"id":12345678901234567890,"x":1})");
    params.operation_name = "B";
    params.read_time = {ctx.operation_start, runtime::Clock::now()};
    return params;
  };
  PreparedOperation prepared = f.pipeline.PrepareOperation(ctx, params());
  ASSERT_TRUE(prepared.Ok());
  const runtime::OperationContext& op = *prepared.operation;
  // The document has two operations, so the name in the request decides; B is also the one that
  // declares a variable.
  EXPECT_EQ(op.operation->name, "B");
  EXPECT_FALSE(op.disable_introspection);
  // Only the declared id is left: x was sent too, but the operation does not declare it.
  ASSERT_EQ(op.variables.Size(), 1u);
  // The number is above the largest signed 64-bit integer, 9223372036854775807, and a double would
  // round it, so it has to be carried as its digits.
  EXPECT_EQ(op.variables.Find("id")->AsNumber(), "12345678901234567890");
  EXPECT_EQ(op.stats.operation_start, ctx.operation_start);
  EXPECT_LE(op.stats.read.end, op.stats.parsing.start);
  EXPECT_LE(op.stats.parsing.start, op.stats.parsing.end);
  EXPECT_LE(op.stats.validation.start, op.stats.validation.end);

  // The twenty digits reach the resolver as they were sent.
  ASSERT_EQ(f.Answer(params()).first, 200);
  // A single id although the operation was also prepared earlier: preparation alone never calls
  // the resolver.
  EXPECT_EQ(f.resolver->Ids(), std::vector<std::string>{"12345678901234567890"});

  // A failed preparation still hands back what it made.
  RawParams bad;
  // The required variable is left out, so the text parses and validates and the failure comes only
  // afterwards. That is why a document is there to hand back.
  bad.query = "query ($id: ID!) { human(id: $id) { id } }";
  PreparedOperation failed = f.pipeline.PrepareOperation(ctx, std::move(bad));
  ASSERT_FALSE(failed.Ok());
  ASSERT_TRUE(failed.operation);
  EXPECT_NE(failed.operation->document, nullptr);
  // Introspection counts as disabled on the failed operation, whereas the successful one above had
  // it enabled.
  EXPECT_TRUE(failed.operation->disable_introspection);
}

TEST(PipelineTest, ResponsesCarryDataTextAndErrorsInOrder) {
  Fixture f;
  // Data text made by the resolver is escaped like every other part of the body.
  EXPECT_EQ(f.Answer("query($id: ID!) { human(id: $id) { name } }",
                     "{\"id\":\"<a&b>\xE2\x80\xA8\xE2\x80\xA9\"}")
                .second,
            R"({"data":{"human":{"name":"\u003ca\u0026b\u003e\u2028\u2029"}}})");
  // An error in one field leaves its sibling intact: a becomes null, b keeps its data, and the
  // path uses the alias a, not the field name.
  EXPECT_EQ(
      f.Answer("{ a: human(id: \"missing\") { id } b: human(id: \"x\") { id } }").second,
      R"({"errors":[{"message":"no such human","path":["a"]}],"data":{"a":null,"b":{"id":"x"}}})");
  // An operation type the schema does not serve gives an error body with status 200, not the 422
  // of a validation failure.
  EXPECT_EQ(
      f.Answer("mutation { human(id: \"x\") { id } }"),
      std::make_pair(
          200,
          std::string(R"({"errors":[{"message":"unsupported GraphQL operation"}],"data":null})")));
}

TEST(PipelineTest, StatusRule) {
  // A persisted query failure is the one kind here that maps to 200; a client has to read the
  // error code in the body to know that it should send the text.
  EXPECT_EQ(FailureStatus(FailureKind::kParse), 422);
  EXPECT_EQ(FailureStatus(FailureKind::kValidation), 422);
  EXPECT_EQ(FailureStatus(FailureKind::kOperationChoice), 422);
  EXPECT_EQ(FailureStatus(FailureKind::kVariables), 422);
  EXPECT_EQ(FailureStatus(FailureKind::kOperationLimit), 422);
  EXPECT_EQ(FailureStatus(FailureKind::kInternal), 422);
  EXPECT_EQ(FailureStatus(FailureKind::kPersistedQuery), 200);
}

TEST(PipelineTest, EachFailureHasTheKindOfItsStep) {
  const std::string unknown_hash = fmt::format(
      R"({{"persistedQuery":{{"sha256Hash":"{}","version":1}}}})", support::Sha256Hex("{ x }"));
  struct Case {
    const char* query;
    const char* operation_name;
    const char* variables;
    std::string extensions;
    FailureKind kind;
  };
  // The rows go from the earliest step to the latest. A document with only a fragment is well
  // formed and so fails in validation, not in parsing, and the boolean given for an ID is found
  // only once an operation has been chosen.
  const Case cases[] = {
      {"", "", "", unknown_hash, FailureKind::kPersistedQuery},
      {"{ x }", "", "", R"({"persistedQuery":{"version":1}})", FailureKind::kPersistedQuery},
      {"{ x }", "", "", R"({"persistedQuery":{"sha256Hash":"x","version":2}})",
       FailureKind::kPersistedQuery},
      {"{", "", "", "", FailureKind::kParse},
      {"{ human(id: \"a\") { nope } }", "", "", "", FailureKind::kValidation},
      {"fragment F on Human { id }", "", "", "", FailureKind::kValidation},
      {"query A { __typename }", "B", "", "", FailureKind::kOperationChoice},
      {"query ($id: ID!) { human(id: $id) { id } }", "", R"({"id":true})", "",
       FailureKind::kVariables},
  };
  Fixture f;
  for (const Case& c : cases) {
    RawParams params = Fixture::Params(c.query, c.variables, c.extensions);
    params.operation_name = c.operation_name;
    const Recorder recorder = f.Serve(std::move(params));
    // Compares an optional with a plain kind, so a request that did not fail at all is a mismatch
    // too.
    EXPECT_EQ(recorder.failure, c.kind) << c.query << " " << c.extensions;
    EXPECT_FALSE(recorder.ended) << c.query;
  }
  // Each of these failures must stop the request before execution, so no id was ever asked for.
  EXPECT_TRUE(f.resolver->Ids().empty());
}

TEST(PipelineTest, PresenterRecoverAndFailures) {
  PipelineConfig config = DefaultPipelineConfig();
  config.error_presenter = [](const runtime::Context&, runtime::GqlError error) {
    error.message = "presented: " + error.message;
    return error;
  };
  // The failure arrives as an exception pointer, so it is rethrown to get at its type and message.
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
  // The message shows the order: the recover function first turns the exception into an error, and
  // the presenter then adds its prefix to the result.
  EXPECT_EQ(
      f.pipeline.PresentFailure(Fixture::Ctx(), std::make_exception_ptr(std::runtime_error("boom")))
          .message,
      "presented: recovered boom");
  // A failure that escapes the sequence is presented and handed on as kInternal.
  const size_t resolved = f.resolver->Ids().size();
  Recorder thrower;
  thrower.throw_at_admit = std::make_exception_ptr(std::runtime_error("in admit"));
  // Admit throws after the text was prepared but before anything is executed; the pipeline must
  // catch this and report it to the same recorder.
  f.pipeline.Serve(Fixture::Ctx(), Fixture::Params("{ human(id: \"x\") { id } }"), thrower);
  EXPECT_EQ(thrower.failure, FailureKind::kInternal);
  EXPECT_EQ(thrower.bodies,
            std::vector<std::string>{
                R"({"errors":[{"message":"presented: recovered in admit"}],"data":null})"});
  EXPECT_EQ(f.resolver->Ids().size(), resolved) << "ran after a failure";

  Fixture defaults;
  // Capturing has to start before the call, since the default recover function writes its report
  // to standard error while the client sees only a general message.
  testing::internal::CaptureStderr();
  const runtime::GqlError error = defaults.pipeline.PresentFailure(
      Fixture::Ctx(), std::make_exception_ptr(std::runtime_error("boom")));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error.message, "internal system error");
  EXPECT_TRUE(error.path.empty());
  EXPECT_TRUE(error.extensions.Empty());
  // The exception text goes to the report, followed by a blank line; only this beginning is
  // compared.
  EXPECT_TRUE(report.starts_with("boom\n\n")) << report;
}

TEST(PipelineTest, CachesMustHaveAPositiveSize) {
  auto schema =
      generated::NewExecutableSchema(generated::Config{std::make_shared<EchoResolver>(), {}, {}});
  // Round 0 empties the document cache and round 1 the persisted query cache, each with the other
  // left at its default, so both checks are exercised.
  for (int which = 0; which < 2; ++which) {
    PipelineConfig config = DefaultPipelineConfig();
    (which == 0 ? config.query_cache_size : config.persisted_query_cache_size) = 0;
    try {
      Pipeline pipeline(*schema, config);
      // Reached only if the constructor accepted the size. It records a failure without throwing,
      // so the handler below is not entered by mistake.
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
  // The optional starts out unset and must hold an object before a variable can be added.
  declared.variables.emplace();
  // An upload cannot be written as JSON text, so the value is wrapped by hand as an opaque pointer
  // instead of going through Params.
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
  // The operation does not declare file, so the upload is dropped before its type could matter and
  // the request succeeds.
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
  // The short text, 25 bytes, is parsed once and hit once; the long one, 89 bytes, is parsed both
  // times, which makes 3.
  EXPECT_EQ(f.pipeline.ParseCount(), 3u);

  // Nor registered as persisted queries: the client is told to send the text again.
  const std::string ext = fmt::format(R"({{"persistedQuery":{{"sha256Hash":"{}","version":1}}}})",
                                      support::Sha256Hex(long_text));
  // The text is sent with its matching hash and is answered normally; only the registration is
  // skipped, as the request with the hash alone shows.
  EXPECT_EQ(f.Answer(long_text, "", ext).second, R"({"data":{"human":{"id":"a"}}})");
  EXPECT_EQ(
      f.Answer("", "", ext).second,
      R"({"errors":[{"message":"PersistedQueryNotFound","extensions":{"code":"PERSISTED_QUERY_NOT_FOUND"}}],"data":null})");
}

// Writes down what the pipeline counts.
struct CountingSink final : support::MetricsSink {
  // Guards the four maps. Each override that counts takes it, so the sink can be called from
  // several threads.
  std::mutex mutex;
  std::map<std::pair<support::CacheKind, support::CacheEvent>, int> caches;
  std::map<std::pair<support::OperationType, support::OperationOutcome>, int> operations;
  std::map<support::OperationPhase, int> phases;
  std::map<support::LimitKind, int> limits;

  // The transport counters do nothing, because these tests call the pipeline directly without any
  // connection.
  void Request(support::RequestTransport, int) noexcept override {}
  void HttpConnections(int) noexcept override {}
  void WebSocketConnections(support::WebSocketProtocol, int) noexcept override {}
  void WebSocketOperations(support::WebSocketProtocol, int) noexcept override {}
  void LimitReached(support::LimitKind kind) noexcept override {
    std::lock_guard lock(mutex);
    ++limits[kind];
  }
  void Cache(support::CacheKind cache, support::CacheEvent event) noexcept override {
    std::lock_guard lock(mutex);
    ++caches[{cache, event}];
  }
  void Phase(support::OperationPhase phase, std::chrono::nanoseconds duration) noexcept override {
    std::lock_guard lock(mutex);
    EXPECT_GE(duration.count(), 0);
    ++phases[phase];
  }
  void Operation(support::OperationType type, support::OperationOutcome outcome) noexcept override {
    std::lock_guard lock(mutex);
    ++operations[{type, outcome}];
  }
};

TEST(PipelineTest, CountsOperationsCachesPhasesAndLimits) {
  using support::CacheEvent;
  using support::CacheKind;
  using Outcome = support::OperationOutcome;
  using Type = support::OperationType;
  // Declared before the fixture so that it outlives the pipeline, which is given only a plain
  // pointer to it.
  CountingSink sink;
  PipelineConfig config = DefaultPipelineConfig();
  // Two documents and one persisted text are enough to make evictions happen within a handful of
  // requests.
  config.query_cache_size = 2;
  config.persisted_query_cache_size = 1;
  config.limits.max_depth = 2;
  config.limits.max_complexity = 3;
  config.metrics = &sink;
  Fixture f(std::move(config));
  auto ext = [](const std::string& hash) {
    return fmt::format(R"({{"persistedQuery":{{"sha256Hash":"{}","version":1}}}})", hash);
  };

  // Two levels deep with two fields, so it stays within both limits, at the depth limit exactly.
  const std::string ok = "{ human(id: \"a\") { id } }";
  f.Answer(ok);                                                           // document miss, ok
  f.Answer(ok);                                                           // document hit, ok
  f.Answer("{ human(id: \"missing\") { id } }");                          // miss, field errors
  f.Answer("{");                                                          // miss, parse failure
  f.Answer("{ human(id: \"a\") { nope } }");                              // miss, validation
  f.Answer("query Q { human(id: \"a\") { id } }", R"({"x":1})");          // miss, evicts; ok
  // Passes validation and is cached before the limits are applied, hence the eviction. It has four
  // fields as well, but only the depth limit is reported.
  f.Answer("{ human(id: \"a\") { friends { friends { id } } } }");        // miss, evicts; depth
  // Two levels deep but four fields, one more than the limit of 3 when each field counts as one.
  // It is also a document miss and evicts, like the request before it.
  f.Answer("{ a: human(id: \"a\") { id } b: human(id: \"b\") { id } }");  // complexity
  // Stops before the document cache is consulted, so it adds no document hit or miss, even though
  // this text was served earlier.
  f.Answer("", "", ext(support::Sha256Hex(ok)));                          // persisted miss
  f.Answer(ok, "", ext(support::Sha256Hex(ok)));  // stored; document miss, evicts
  f.Answer("", "", ext(support::Sha256Hex(ok)));  // persisted hit, document hit
  const std::string other = "{ __typename }";
  f.Answer(other, "", ext(support::Sha256Hex(other)));  // evicts the first; miss, evicts
  f.Answer("", "", ext("0"));                           // persisted miss

  const std::map<std::pair<CacheKind, CacheEvent>, int> caches = {
      {{CacheKind::kDocument, CacheEvent::kHit}, 2},
      {{CacheKind::kDocument, CacheEvent::kMiss}, 9},
      {{CacheKind::kDocument, CacheEvent::kEviction}, 5},
      {{CacheKind::kPersistedQuery, CacheEvent::kHit}, 1},
      {{CacheKind::kPersistedQuery, CacheEvent::kMiss}, 2},
      {{CacheKind::kPersistedQuery, CacheEvent::kEviction}, 1},
  };
  // Whole maps are compared, so an event of a kind not listed would fail the test as well as a
  // wrong count.
  EXPECT_EQ(sink.caches, caches);
  const std::map<std::pair<Type, Outcome>, int> operations = {
      {{Type::kQuery, Outcome::kOk}, 6},
      {{Type::kQuery, Outcome::kFieldErrors}, 1},
      {{Type::kUnknown, Outcome::kParseFailed}, 1},
      {{Type::kUnknown, Outcome::kValidationFailed}, 1},
      {{Type::kQuery, Outcome::kDepthLimitExceeded}, 1},
      {{Type::kQuery, Outcome::kComplexityLimitExceeded}, 1},
      {{Type::kUnknown, Outcome::kPersistedQueryNotFound}, 2},
  };
  // The counts add up to 13, one outcome for each request above. Requests that fail before an
  // operation is chosen are counted under the unknown type.
  EXPECT_EQ(sink.operations, operations);
  const std::map<support::LimitKind, int> limits = {{support::LimitKind::kDepth, 1},
                                                    {support::LimitKind::kComplexity, 1}};
  EXPECT_EQ(sink.limits, limits);
  // Parse for every operation that got to its document, validate for those
  // that got through preparation, execute for those that ran.
  const std::map<support::OperationPhase, int> phases = {{support::OperationPhase::kParse, 11},
                                                         {support::OperationPhase::kValidate, 7},
                                                         {support::OperationPhase::kExecute, 7}};
  // Of 13 requests, the two persisted misses never got to a document, leaving 11 parse phases,
  // hits included. Taking away the parse failure, the validation failure and the two limit
  // failures leaves 7.
  EXPECT_EQ(sink.phases, phases);
}

}  // namespace
}  // namespace orv::endpoint
