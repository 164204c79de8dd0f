/*
 * Runs GraphQL documents through the generated executable schema and compares the results with
 * exact expected text, task counts and middleware traces. The usual path is that a test builds an
 * Operation, adjusts its context (variables or middleware) and hands it to Execute, which calls
 * the handler twice and joins the recorded errors to the data in one body. Plain documents sit in
 * a table run by one parameterized test; the later tests cover variables, reuse of one document,
 * threads, middleware, tasks, nesting depth, complexity and the schema object. Running the same
 * Operation again reuses its memo, so repeated runs compare freshly collected selections with kept
 * ones.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include "exec_fixture.h"
#include "generated/graphql/execution_context.h"
#include "generated/graphql/model.h"
#include "runtime/fan_out.h"
#include "runtime/marshal.h"

namespace orv::generated {
namespace {

using fixture::Execute;
using fixture::Operation;
using fixture::RunBody;
using gql::RawValue;

struct Case {
  // Becomes the suffix of the generated test name, so it has to be unique in the table and hold
  // only characters that googletest accepts there.
  const char* name;
  const char* query;
  // Compared as text, so the order of keys counts: a row that asks for name before id expects them
  // in that order.
  const char* body;
  // The default lets a row for a valid document leave this member out.
  fixture::Validated validated = fixture::Validated::kYes;
};

// Not a way to skip validation: Operation adds a failure when a document marked this way has no
// validation errors, so a row must lose the mark once its document becomes valid.
constexpr fixture::Validated kUnvalidated = fixture::Validated::kNo;

// Real documents against the real schema, compared with the whole body the
// pipeline would send (errors first, then data).
const Case kCases[] = {
    {"TypicalQuery", R"({ human(id: "pelvar") { id name friends { name } } })",
     R"({"data":{"human":{"id":"some-id","name":"pelvar","friends":[{"name":"Brix"}]}}})"},
    {"FieldsInQueryOrder", R"({ human(id: "pelvar") { name id } })",
     R"({"data":{"human":{"name":"pelvar","id":"some-id"}}})"},
    {"AliasIsTheKey", R"({ human(id: "pelvar") { who: name } })",
     R"({"data":{"human":{"who":"pelvar"}}})"},
    {"SameFieldTwiceWrittenOnce", R"({ human(id: "pelvar") { name name } })",
     R"({"data":{"human":{"name":"pelvar"}}})"},
    {"MergedSubSelections", R"({ human(id: "pelvar") { friends { name } friends { id } } })",
     R"({"data":{"human":{"friends":[{"name":"Brix","id":"some-other-id"}]}}})"},
    {"AliasesDoNotMerge", R"({ human(id: "pelvar") { a: name b: name } })",
     R"({"data":{"human":{"a":"pelvar","b":"pelvar"}}})"},
    {"Typename", R"({ __typename human(id: "pelvar") { __typename friends { __typename } } })",
     R"({"data":{"__typename":"Query","human":{"__typename":"Human","friends":[{"__typename":"Human"}]}}})"},
    {"SkipAndInclude",
     R"({ human(id: "pelvar") { id @skip(if: true) name @include(if: false) friends @include(if: true) { name @skip(if: false) } } })",
     R"({"data":{"human":{"friends":[{"name":"Brix"}]}}})"},
    {"SkipWinsOverInclude",
     R"({ human(id: "pelvar") { id @skip(if: true) @include(if: true) name } })",
     R"({"data":{"human":{"name":"pelvar"}}})"},
    {"InlineFragments", R"({ human(id: "pelvar") { ... { id } ... on Human { name } } })",
     R"({"data":{"human":{"id":"some-id","name":"pelvar"}}})"},
    {"SkippedInlineFragment", R"({ human(id: "pelvar") { ... @skip(if: true) { id } name } })",
     R"({"data":{"human":{"name":"pelvar"}}})"},
    {"NamedFragmentsOncePerSelectionSet",
     R"({ human(id: "pelvar") { ...F friends { ...F } ...F } } fragment F on Human { name })",
     R"({"data":{"human":{"name":"pelvar","friends":[{"name":"Brix"}]}}})"},
    {"FragmentFieldsMergeInPlace",
     R"({ human(id: "pelvar") { id ...F name } } fragment F on Human { name friends { id } })",
     R"({"data":{"human":{"id":"some-id","name":"pelvar","friends":[{"id":"some-other-id"}]}}})"},
    {"MissHasAPath", R"({ human(id: "nobody") { id } })",
     R"({"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}})"},
    {"MissUnderAlias", R"({ h: human(id: "nobody") { id } })",
     R"({"errors":[{"message":"human was not found given id","path":["h"]}],"data":{"h":null}})"},
    {"RecordIdIsNoKey", R"({ human(id: "some-id") { id } })",
     R"({"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}})"},
    {"IntegerLiteralAsId", R"({ human(id: 42) { id } })",
     R"({"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}})"},
    {"HitAndMiss", R"({ a: human(id: "pelvar") { name } b: human(id: "Brix") { name } })",
     R"({"errors":[{"message":"human was not found given id","path":["b"]}],"data":{"a":{"name":"pelvar"},"b":null}})"},
    {"FriendsOfBrix", R"({ human(id: "pelvar") { friends { name friends { name } } } })",
     R"({"data":{"human":{"friends":[{"name":"Brix","friends":[]}]}}})"},
    // Validation refuses this literal; execution on its own turns the
    // conversion failure into the recover function's error at the field.
    {"TwentyNinesAsId", R"({ human(id: 99999999999999999999) { id } })",
     R"({"errors":[{"message":"internal system error","path":["human"]}],"data":{"human":null}})",
     kUnvalidated},
    // Unvalidated documents: a name Human lacks, and a directive without
    // its argument, abort inside human and are caught there.
    {"UnknownFieldInHuman", R"({ human(id: "pelvar") { age } })",
     R"({"errors":[{"message":"internal system error","path":["human"]}],"data":{"human":null}})",
     kUnvalidated},
    {"SkipWithoutIf", R"({ human(id: "pelvar") { id @skip } })",
     R"({"errors":[{"message":"internal system error","path":["human"]}],"data":{"human":null}})",
     kUnvalidated},
    {"MissingFragmentInHuman", R"({ human(id: "pelvar") { ...Nope } })",
     R"({"errors":[{"message":"internal system error","path":["human"]}],"data":{"human":null}})",
     kUnvalidated},
    // A failure in a friends element itself (not in one of its fields)
    // empties the whole list; the error ends in the element's index.
    {"FailingListElement", R"({ human(id: "pelvar") { id friends { age } } })",
     R"({"errors":[{"message":"internal system error","path":["human","friends",0]}],"data":{"human":{"id":"some-id","friends":[]}}})",
     kUnvalidated},
    {"ShortFormAndNamedQuery", R"(query Q { human(id: "pelvar") { id } })",
     R"({"data":{"human":{"id":"some-id"}}})"},
};

// Holds no state of its own; TEST_P needs a class that carries the parameter type.
class ExecCases : public ::testing::TestWithParam<Case> {};

TEST_P(ExecCases, Body) {
  // Built once, outside the loop, because the memo belongs to the Operation; a new one for each
  // run would never reach the kept selections.
  Operation operation(GetParam().query, {}, GetParam().validated);
  ::testing::internal::CaptureStderr();
  // The first run collects; later runs of the same document take what its
  // memo kept.
  for (int run = 0; run < 3; ++run) {
    // EXPECT rather than ASSERT, so that a mismatch does not return early and leave the stderr
    // capture open; googletest allows only one such capture at a time, and the next test to start
    // one would abort.
    EXPECT_EQ(Execute(operation.context).body, GetParam().body) << "run " << run;
  }
  ::testing::internal::GetCapturedStderr();
}

// The generator takes the row's name in place of the default index, so a failing row shows up as
// Documents/ExecCases.Body/TypicalQuery, for example.
INSTANTIATE_TEST_SUITE_P(Documents, ExecCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExecTest, HandlerYieldsOnceAndRunsOnFirstCall) {
  // A miss is chosen because it records an error: that makes visible whether the error sits in the
  // handler's response or in the response context.
  Operation operation(R"({ human(id: "nobody") { id } })");
  fixture::Outcome outcome = Execute(operation.context);
  // ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(outcome.response.has_value());
  // The handler's own response carries no errors; the pipeline adds the
  // recorded ones.
  EXPECT_TRUE(outcome.response->errors.empty());
  // The data is the bare object, without the "data" wrapper that only the body has. The miss nulls
  // the human field and not the whole data.
  EXPECT_EQ(outcome.response->data, R"({"human":null})");
  EXPECT_TRUE(outcome.second_call_empty);
}

TEST(ExecTest, MutationIsUnsupportedOnce) {
  // Both kinds of operation take the same way out. They are built with the default
  // Validated::kYes, so the test also requires that validation reports nothing for them and the
  // refusal comes from execution.
  for (const char* query : {"mutation { human(id: \"pelvar\") { id } }",
                            "subscription { human(id: \"pelvar\") { id } }"}) {
    Operation operation(query);
    fixture::Outcome outcome = Execute(operation.context);
    ASSERT_TRUE(outcome.response.has_value());
    // Checked apart from the body, because the body writes absent data as null and so does not
    // show that the optional is empty.
    EXPECT_FALSE(outcome.response->data.has_value());
    EXPECT_EQ(outcome.body,
              R"({"errors":[{"message":"unsupported GraphQL operation"}],"data":null})");
    EXPECT_TRUE(outcome.second_call_empty);
  }
}

TEST(ExecTest, ExecWithoutOperationContextFails) {
  // The default Context has no operation set. The throw is expected from Exec itself, before there
  // is a handler to call.
  EXPECT_THROW(fixture::Schema().Exec(runtime::Context()), gql::ExecutionFailure);
}

TEST(ExecTest, UnknownRootFieldEscapesToTheEndpoint) {
  // The same mistake one level lower, as in UnknownFieldInHuman, is caught at the human field and
  // becomes an error with a path. At the root no field encloses it, so the exception leaves the
  // handler.
  Operation operation("{ nope }", {}, fixture::Validated::kNo);
  runtime::Context ctx;
  ctx.operation = &operation.context;
  // Exec and the handler are called by hand instead of through Execute: Exec must succeed outside
  // the try block, and only the handler call may throw.
  runtime::ResponseHandler handler = fixture::Schema().Exec(ctx);
  runtime::ResponseContext response;
  try {
    handler(ctx.WithResponse(&response));
    // Reached only when the handler returns normally; without it the test would pass silently in
    // that case.
    ADD_FAILURE() << "no failure";
  } catch (const gql::ExecutionFailure& failure) {
    EXPECT_STREQ(failure.what(), "unknown field \"nope\"");
  }
}

TEST(ExecTest, ArgumentsFromVariables) {
  struct VariableCase {
    const char* query;
    // Set under the name of the first variable that the query declares.
    RawValue value;
    const char* body;
  };
  const char* miss =
      R"({"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}})";
  // Each row declares exactly one variable. A default RawValue() is null, which is a given value
  // and therefore differs from leaving the variable out.
  const VariableCase cases[] = {
      {"query($id: ID!) { human(id: $id) { name } }", RawValue::String("pelvar"),
       R"({"data":{"human":{"name":"pelvar"}}})"},
      // A JSON number for an ID variable keeps its exact text.
      {"query($id: ID!) { human(id: $id) { name } }", RawValue::Number("-7"), miss},
      // null through a nullable variable with a default reaches the decoder
      // as null, which ID reads as the text null.
      {"query($id: ID = \"pelvar\") { human(id: $id) { name } }", RawValue(), miss},
      {"query($name: String!) { __type(name: $name) { name } }", RawValue::Number("7"),
       R"({"errors":[{"message":"number is not a string","path":["__type","name"]}],"data":{"__type":null}})"},
      {"query($s: Boolean!) { human(id: \"pelvar\") { id @skip(if: $s) name } }",
       RawValue::Bool(true), R"({"data":{"human":{"name":"pelvar"}}})"},
  };
  for (const VariableCase& c : cases) {
    gql::Variables variables;
    std::string_view query = c.query;
    // Cuts the variable name out of the query, from the first '$' to the first ':'. For
    // "query($id: ID!)" these are at 6 and 9, so substr(7, 2) gives "id". A row with a colon
    // before its first variable would break this.
    std::string name(query.substr(query.find('$') + 1, query.find(':') - query.find('$') - 1));
    variables.Set(name, c.value);
    EXPECT_EQ(RunBody(c.query, variables), c.body) << c.query;
  }
}

TEST(ExecTest, ArgumentsNotGivenByVariables) {
  // A variable that the coerced variables lack counts as not given: the
  // argument is absent and decodes as the empty text. (Validation lets only
  // variables with defaults stand for required arguments, and coercion
  // fills those in.)
  EXPECT_EQ(
      RunBody("query($id: ID) { human(id: $id) { name } }", {}, fixture::Validated::kNo),
      R"({"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}})");
  // null through a nullable variable with a default is not a truth value.
  gql::Variables null_skip;
  // The variable is present and null, so its default of true does not step in and the directive
  // sees null.
  null_skip.Set("s", RawValue());
  ::testing::internal::CaptureStderr();
  // The directive belongs to a field inside human, so the failure is caught at human: the path
  // ends there and human becomes null.
  EXPECT_EQ(
      RunBody("query($s: Boolean = true) { human(id: \"pelvar\") { id @skip(if: $s) } }",
              null_skip),
      R"({"errors":[{"message":"internal system error","path":["human"]}],"data":{"human":null}})");
  // The body shows only the general message; the actual cause is checked in the stderr report,
  // where it comes first and is followed by an empty line.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::StartsWith("skip: argument 'if' is not a boolean\n\n"));
}

TEST(ExecTest, RunsOfOneDocumentFollowTheirVariables) {
  // Directives and arguments that name variables are worked out in every
  // run, also below fields that are the same in every run.
  Operation operation(
      "query($s: Boolean!, $id: ID!) { human(id: $id) { id @skip(if: $s) ...F friends { ... on "
      "Human @include(if: $s) { id } name } } } fragment F on Human { name @include(if: $s) }");
  const char* miss =
      R"({"errors":[{"message":"human was not found given id","path":["human"]}],"data":{"human":null}})";
  struct Run {
    bool s;
    const char* id;
    const char* body;
  };
  // The flag flips back and forth with a miss in between, so a selection or argument wrongly kept
  // from an earlier run would show up in a later one.
  const Run runs[] = {
      {true, "pelvar",
       R"({"data":{"human":{"name":"pelvar","friends":[{"id":"some-other-id","name":"Brix"}]}}})"},
      {false, "pelvar", R"({"data":{"human":{"id":"some-id","friends":[{"name":"Brix"}]}}})"},
      {true, "nobody", miss},
      {true, "pelvar",
       R"({"data":{"human":{"name":"pelvar","friends":[{"id":"some-other-id","name":"Brix"}]}}})"},
      {false, "pelvar", R"({"data":{"human":{"id":"some-id","friends":[{"name":"Brix"}]}}})"},
  };
  for (const Run& run : runs) {
    gql::Variables variables;
    variables.Set("s", RawValue::Bool(run.s));
    variables.Set("id", RawValue::String(run.id));
    // Only the variables are replaced; the document and its memo stay the same across the runs,
    // which is the point of the test.
    operation.context.variables = variables;
    EXPECT_EQ(Execute(operation.context).body, run.body) << run.s << " " << run.id;
  }
}

TEST(ExecTest, DocumentsBeyondTheMemoBudgetRunAsWell) {
  // More root fields than a document's memo has room for: they are
  // collected in every run, and so are the arguments below them.
  std::string query = "{";
  std::string data = "{";
  // Distinct aliases keep the 1000 fields from merging into one. Each piece of data ends in a
  // comma because the h field always follows.
  for (int i = 0; i < 1000; ++i) {
    query += " a" + std::to_string(i) + ": __typename";
    data += "\"a" + std::to_string(i) + "\":\"Query\",";
  }
  query += R"( h: human(id: "pelvar") { id } })";
  data += R"("h":{"id":"some-id"}})";
  Operation operation(query);
  for (int run = 0; run < 3; ++run) {
    // Three equal runs show that a selection too large to keep gives the same data when it is
    // collected again.
    EXPECT_EQ(Execute(operation.context).response->data, data) << "run " << run;
  }
}

TEST(ExecTest, KeptArgumentsReachMiddlewareAndResolver) {
  Operation operation(R"({ a: human(id: "pelvar") { id } b: human(id: "nobody") { id } })");
  std::vector<std::string> seen;
  // The two root fields may run on different threads, and both call this middleware, so the vector
  // needs a lock.
  std::mutex seen_mutex;
  operation.context.field_middleware = [&](const runtime::Context& ctx, runtime::FieldStep step) {
    // The middleware is also called for the id field inside human, which has no id argument to
    // record.
    if (ctx.field->field->Name() == "human") {
      std::lock_guard lock(seen_mutex);
      // Uses the response key, not the field name, since both fields are named human; the entries
      // read "a=pelvar" and "b=nobody".
      seen.push_back(std::string(ctx.field->field->ResponseKey()) + "=" +
                     std::string(ctx.field->args.Text("id")));
    }
    return step(ctx);
  };
  for (int run = 0; run < 2; ++run) {
    // Emptied before each run, so the second run, which can use kept arguments, has to report them
    // again by itself.
    seen.clear();
    EXPECT_EQ(
        Execute(operation.context).body,
        R"({"errors":[{"message":"human was not found given id","path":["b"]}],"data":{"a":{"id":"some-id"},"b":null}})");
    // Unordered, because concurrent root fields may reach the middleware in either order.
    EXPECT_THAT(seen, ::testing::UnorderedElementsAre("a=pelvar", "b=nobody"));
  }
}

TEST(ExecTest, ConcurrentRunsOfOneDocument) {
  // The first runs race to keep what they collected; every run answers the
  // same.
  Operation operation(
      R"({ a: human(id: "pelvar") { id name friends { name friends { id } } } b: human(id: "pelvar") { ...F } } fragment F on Human { friends { name } })");
  const std::string expected =
      R"({"data":{"a":{"id":"some-id","name":"pelvar","friends":[{"name":"Brix","friends":[]}]},"b":{"friends":[{"name":"Brix"}]}}})";
  constexpr int kThreads = 8;
  // The threads only count mismatches; the single check follows after they are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures by reference, which holds because the threads are joined before the operation and
    // the expected text go out of scope. They share the context and its memo, while Execute makes
    // a response context for each run.
    threads.emplace_back([&] {
      for (int run = 0; run < 20; ++run) {
        if (Execute(operation.context).body != expected) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A field middleware that fails for the fields named `name`.
runtime::FieldOutcome FailOnName(const runtime::Context& ctx, runtime::FieldStep step) {
  // The null check has to come first, as the name is read through the same pointer.
  if (ctx.field->field != nullptr && ctx.field->field->Name() == "name") {
    // Thrown before step is called, so the field's own resolving step does not run.
    throw std::runtime_error("injected failure");
  }
  return step(ctx);
}

TEST(ExecTest, FailureInjectedThroughFieldMiddleware) {
  Operation operation(R"({ a: human(id: "pelvar") { id } b: human(id: "pelvar") { id name } })");
  operation.context.field_middleware = FailOnName;
  ::testing::internal::CaptureStderr();
  fixture::Outcome outcome = Execute(operation.context);
  std::string report = ::testing::internal::GetCapturedStderr();
  // name is non-null, so its null makes b null; a is untouched.
  EXPECT_EQ(
      outcome.body,
      R"({"errors":[{"message":"internal system error","path":["b","name"]}],"data":{"a":{"id":"some-id"},"b":null}})");
  // The failure value, a line break, an empty line, then the call stack.
  EXPECT_THAT(report, ::testing::StartsWith("injected failure\n\n"));
  // Asks only that something follows the empty line, since the text of a call stack differs
  // between builds.
  EXPECT_GT(report.size(), std::string("injected failure\n\n").size());
}

TEST(ExecTest, FailureInAFieldOfAListElement) {
  Operation operation(R"({ human(id: "pelvar") { id friends { name } } })");
  // Unlike the FailingListElement row, the failure here is in a field of the element, so only that
  // element is nulled and the list keeps its length.
  operation.context.field_middleware = FailOnName;
  ::testing::internal::CaptureStderr();
  std::string body = Execute(operation.context).body;
  ::testing::internal::GetCapturedStderr();
  // Brix's name fails inside the pipeline of name: Brix becomes null, which a
  // friends list keeps in place.
  EXPECT_EQ(
      body,
      R"({"errors":[{"message":"internal system error","path":["human","friends",0,"name"]}],"data":{"human":{"id":"some-id","friends":[null]}}})");
}

TEST(ExecTest, MiddlewareReturningNothing) {
  Operation operation(R"({ human(id: "pelvar") { id name } })");
  operation.context.field_middleware = [](const runtime::Context& ctx, runtime::FieldStep step) {
    // Returns an empty outcome without calling step. The id field is non-null, so this is reported
    // as a null error rather than an internal one, and human becomes null.
    if (ctx.field->field->Name() == "id") return runtime::FieldOutcome{};
    return step(ctx);
  };
  EXPECT_EQ(
      Execute(operation.context).body,
      R"({"errors":[{"message":"must not be null","path":["human","id"]}],"data":{"human":null}})");
}

TEST(ExecTest, MiddlewareSeesRawValuesAndFieldContexts) {
  Operation operation(R"({ human(id: "pelvar") { friends { id } } })");
  // Needs no lock, unlike the test with two root fields: this document has one field at each
  // level, so the calls follow one another.
  std::vector<std::string> seen;
  operation.context.field_middleware = [&](const runtime::Context& ctx, runtime::FieldStep step) {
    // Runs the step first, so that the lines below can look at the value it produced.
    runtime::FieldOutcome outcome = step(ctx);
    const runtime::FieldContext& field = *ctx.field;
    std::string line = std::string(field.object) + "." + std::string(field.field->Name()) +
                       (field.is_method ? " method" : "") + (field.is_resolver ? " resolver" : "");
    // As gives null for a value of another type, so the chain finds which form the outcome has: a
    // human held by a unique_ptr, a pointer to a friends list, or a view of text.
    if (const auto* human = outcome.value.As<std::unique_ptr<Human>>()) {
      line += " human " + (*human)->ID;
    } else if (const auto* list = outcome.value.As<const FriendList*>()) {
      line += " friends " + std::to_string((*list)->value().size());
    } else if (const auto* text = outcome.value.As<std::string_view>()) {
      line += " text " + std::string(*text);
    }
    seen.push_back(line);
    // The outcome has to be passed on, because it is the value that gets marshaled afterwards.
    return outcome;
  };
  std::string root_field;
  operation.context.root_field_middleware = [&](const runtime::Context& ctx,
                                                runtime::RootFieldStep step) {
    root_field =
        std::string(ctx.root_field->object) + "." + std::string(ctx.root_field->field->Name());
    return step(ctx);
  };
  EXPECT_EQ(Execute(operation.context).body,
            R"({"data":{"human":{"friends":[{"id":"some-other-id"}]}}})");
  EXPECT_EQ(root_field, "Query.human");
  // A middleware wraps only the resolving step; the value is marshaled (and
  // the children run) after it returns.
  EXPECT_THAT(seen,
              ::testing::ElementsAre("Query.human method resolver human some-id",
                                     "Human.friends friends 1", "Human.id text some-other-id"));
}

TEST(ExecTest, ManyRootFieldsRunConcurrentlyInQueryOrder) {
  std::string query = "{";
  std::string data = "{";
  for (int i = 0; i < 24; ++i) {
    std::string key = "h" + std::to_string(i);
    // Every third id is a miss: i = 0, 3, ... 21 makes 8 of the 24 fields null.
    query += " " + key + ": human(id: \"" + (i % 3 == 0 ? "x" : "pelvar") +
             "\") { name friends { name } }";
    data += (i > 0 ? "," : "") + std::string("\"") + key +
            "\":" + (i % 3 == 0 ? "null" : R"({"name":"pelvar","friends":[{"name":"Brix"}]})");
  }
  query += " }";
  data += "}";
  Operation operation(query);
  for (int run = 0; run < 2; ++run) {
    // One task per further thread, not per root field; the friends lists
    // start none.
    uint64_t tasks_before = runtime::TasksStarted();
    fixture::Outcome again = Execute(operation.context);
    size_t threads = static_cast<size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
    // The calling thread does a share of the work itself. With 8 threads this expects min(24, 8) -
    // 1 = 7 tasks, with 64 threads 23, and with one thread none. The counter is compared by
    // difference, since earlier tests may have raised it.
    EXPECT_EQ(runtime::TasksStarted() - tasks_before, std::min<size_t>(24, threads) - 1);
    // The data must follow the query's order, whichever field finishes first.
    EXPECT_EQ(again.response->data, data);
  }
  fixture::Outcome outcome = Execute(operation.context);
  // One error per miss, each at its own alias, in whatever order they came.
  size_t errors = 0;
  // Counts the messages in the body text, because their order may change from run to run and rules
  // out comparing the whole body.
  for (size_t at = outcome.body.find("human was not found"); at != std::string::npos;
       at = outcome.body.find("human was not found", at + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 8u);
}

TEST(ExecTest, TypicalQueryStartsNoTask) {
  // Taken before the run, so only tasks started by this query count.
  uint64_t tasks_before = runtime::TasksStarted();
  RunBody(R"({ human(id: "pelvar") { id name friends { name } } })");
  EXPECT_EQ(runtime::TasksStarted(), tasks_before);
}

TEST(ExecTest, DeepFragmentNestingIsCutOffNotOverflowed) {
  // Every fragment goes from Human through friends: [Human]! back to Human,
  // five levels of fields and list elements; together far deeper than one
  // text may nest.
  std::string query = R"({ __type(name: "Human") { ...F0 } })";
  const int kFragments = 400;
  for (int i = 0; i < kFragments; ++i) {
    // Each fragment spreads the next one and the last selects name, so there is no cycle and the
    // document passes validation. At five levels each, 400 fragments reach about 2000 levels.
    query +=
        " fragment F" + std::to_string(i) + " on __Type { name fields { type { ofType { ofType { " +
        (i + 1 < kFragments ? "...F" + std::to_string(i + 1) : std::string("name")) + " } } } } }";
  }
  std::string body = RunBody(query);
  EXPECT_THAT(body, ::testing::HasSubstr("levels deep"));
  // The outer part of the data must survive the cut-off; only substrings are checked, as the rest
  // depends on where the limit falls.
  EXPECT_THAT(body, ::testing::HasSubstr(R"("data":{"__type":{"name":"Human","fields":)"));
}

TEST(ExecTest, ComplexityHasNoEstimates) {
  gql::RawArgs raw;
  raw.Add("id", RawValue::String("pelvar"));
  for (auto [type, field] : {std::pair{"Query", "human"},
                             {"Human", "friends"},
                             {"Human", "id"},
                             {"Human", "name"},
                             {"Nope", "nope"}}) {
    // The 3 is the complexity of the children. With no functions configured, known and unknown
    // fields alike give ok = false and value 0.
    runtime::ComplexityEstimate estimate = fixture::Schema().Complexity(type, field, 3, raw);
    EXPECT_FALSE(estimate.ok) << type << "." << field;
    EXPECT_EQ(estimate.value, 0);
  }
}

TEST(ExecTest, ComplexityUsesTheConfiguredFunctions) {
  Config config;
  config.Resolvers = std::shared_ptr<const ResolverRoot>(internal::NewResolver());
  // Receives the decoded id, not the raw arguments: for "pelvar" and a child complexity of 1 the
  // result is 1 + 6 = 7.
  config.Complexity.Query.Human = [](int64_t child, std::string_view id) {
    return child + static_cast<int64_t>(id.size());
  };
  config.Complexity.Human.Friends = [](int64_t child) { return child * 10; };
  // A schema of its own, because the shared one from the fixture is built once, without complexity
  // functions.
  auto schema = NewExecutableSchema(std::move(config));
  gql::RawArgs raw;
  raw.Add("id", RawValue::String("pelvar"));
  runtime::ComplexityEstimate human = schema->Complexity("Query", "human", 1, raw);
  EXPECT_TRUE(human.ok);
  EXPECT_EQ(human.value, 7);
  runtime::ComplexityEstimate friends = schema->Complexity("Human", "friends", 2, raw);
  EXPECT_TRUE(friends.ok);
  EXPECT_EQ(friends.value, 20);
  // A field without a configured function still has no estimate, even when other fields of its
  // type have one.
  EXPECT_FALSE(schema->Complexity("Human", "id", 2, raw).ok);
  // An id that does not decode gives no estimate.
  gql::RawArgs bad;
  // A list cannot be read as an ID, so the configured function has no argument to work with.
  bad.Add("id", RawValue::List({}));
  EXPECT_FALSE(schema->Complexity("Query", "human", 1, bad).ok);
}

TEST(ExecTest, SchemaIsTheParsedSchema) {
  const gql::Schema& schema = fixture::Schema().Schema();
  // Compares addresses: repeated calls must return the same object, and that object must be the
  // parsed schema, not a copy.
  EXPECT_EQ(&schema, &fixture::Schema().Schema());
  EXPECT_EQ(&schema, &ParsedSchema());
  ASSERT_NE(schema.QueryType(), nullptr);
  std::vector<std::string_view> fields;
  for (const gql::FieldDefinition& field : schema.QueryType()->fields) fields.push_back(field.name);
  // The two introspection fields come after the schema's own field in the Query type.
  EXPECT_THAT(fields, ::testing::ElementsAre("human", "__schema", "__type"));
  ASSERT_EQ(Sources().size(), 1u);
  EXPECT_EQ(Sources()[0].name, "../../schema/schema.graphql");
  // Pins the exact size of the embedded schema text, so an edit to the schema, even of white
  // space, needs a new number here.
  EXPECT_EQ(Sources()[0].text.size(), 101u);
  EXPECT_FALSE(Sources()[0].built_in);
}

}  // namespace
}  // namespace orv::generated
