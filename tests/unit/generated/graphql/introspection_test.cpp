/*
 * Runs introspection queries through the executor and checks the response bodies. Most checks are
 * table rows, each pairing a query with its exact JSON body, so key order, list order, nulls and
 * escaping all count; one parameterized test runs them. The full introspection query is compared
 * with a stored result instead. Separate tests handle what a fixed body does not suit or cannot
 * show: descriptions whose wording is left open, introspection switched off on the operation, and
 * lists that must not start tasks.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exec_fixture.h"
#include "runtime/fan_out.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace orv::generated {
namespace {

using fixture::Execute;
using fixture::Operation;
using fixture::RunBody;

// A file that cannot be opened gives an empty string and no error, so callers have to check what
// they get. Binary mode keeps the bytes as they are, with no line-ending translation on platforms
// that do it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The expected file is parsed and written out again before the comparison, so it may be indented
// and wrapped freely while the response body is still compared as text.
TEST(IntrospectionTest, FullIntrospectionQuery) {
  // ORV_SOURCE_DIR has to expand to a string literal, because it is joined to the path by literal
  // concatenation.
  std::string query = ReadFile(ORV_SOURCE_DIR "/tests/fixtures/introspection_query.graphql");
  // Without this check a missing query file would show up only as a confusing mismatch of bodies
  // further down.
  ASSERT_FALSE(query.empty());
  support::JsonResult<support::Value> expected = support::ParseJson(
      ReadFile(ORV_SOURCE_DIR "/tests/unit/generated/graphql/introspection_expected.json"));
  ASSERT_TRUE(expected.Ok());
  EXPECT_EQ(RunBody(query), support::ToJson(expected.value));
}

// The members are plain pointers to string literals, which live for the whole program, so the test
// framework can copy a row freely.
struct Case {
  // Becomes part of the test's name, so it has to be unique in the table and may hold only
  // letters, digits and underscores.
  const char* name;
  const char* query;
  // Compared character for character. A defaultValue inside a body is GraphQL literal text: the
  // string default of `reason` keeps its own escaped quotes, false appears as "false", and null
  // means there is no default.
  const char* body;
};

const Case
    kCases[] =
        {
            {"TypesSortedWithoutIntrospectionTypes", "{ __schema { types { name } } }",
             R"({"data":{"__schema":{"types":[{"name":"Boolean"},{"name":"Float"},{"name":"Human"},{"name":"ID"},{"name":"Int"},{"name":"Query"},{"name":"String"}]}}})"},
            {"DirectivesSorted", "{ __schema { directives { name locations isRepeatable } } }",
             R"({"data":{"__schema":{"directives":[)"
             R"({"name":"deprecated","locations":["FIELD_DEFINITION","ARGUMENT_DEFINITION","INPUT_FIELD_DEFINITION","ENUM_VALUE"],"isRepeatable":false},)"
             R"({"name":"include","locations":["FIELD","FRAGMENT_SPREAD","INLINE_FRAGMENT"],"isRepeatable":false},)"
             R"({"name":"skip","locations":["FIELD","FRAGMENT_SPREAD","INLINE_FRAGMENT"],"isRepeatable":false},)"
             R"({"name":"specifiedBy","locations":["SCALAR"],"isRepeatable":false}]}}})"},
            {"RootTypes",
             "{ __schema { description queryType { name } mutationType { name } subscriptionType { "
             "name } } }",
             R"({"data":{"__schema":{"description":null,"queryType":{"name":"Query"},"mutationType":null,"subscriptionType":null}}})"},
            {"QueryListsOnlyHuman", R"({ __type(name: "Query") { fields { name } } })",
             R"({"data":{"__type":{"fields":[{"name":"human"}]}}})"},
            {"EmptyListsNotNull",
             R"({ __type(name: "Human") { interfaces { name } possibleTypes { name } enumValues { name } inputFields { name } } })",
             R"({"data":{"__type":{"interfaces":[],"possibleTypes":[],"enumValues":[],"inputFields":[]}}})"},
            {"ScalarHasNoFields",
             R"({ __type(name: "String") { fields { name } ofType { name } } })",
             R"({"data":{"__type":{"fields":[],"ofType":null}}})"},
            {"FriendsTypeChain",
             R"({ __type(name: "Human") { fields { name type { kind name ofType { kind name ofType { kind name ofType { kind } } } } } } })",
             R"({"data":{"__type":{"fields":[)"
             R"({"name":"id","type":{"kind":"NON_NULL","name":null,"ofType":{"kind":"SCALAR","name":"ID","ofType":null}}},)"
             R"({"name":"name","type":{"kind":"NON_NULL","name":null,"ofType":{"kind":"SCALAR","name":"String","ofType":null}}},)"
             R"({"name":"friends","type":{"kind":"NON_NULL","name":null,"ofType":{"kind":"LIST","name":null,"ofType":{"kind":"OBJECT","name":"Human","ofType":null}}}}]}}})"},
            {"DefaultValues",
             R"({ __schema { directives { name args { name defaultValue } } } __type(name: "__Type") { fields { name args { name defaultValue type { kind name } } } } })",
             R"({"data":{"__schema":{"directives":[)"
             R"({"name":"deprecated","args":[{"name":"reason","defaultValue":"\"No longer supported\""}]},)"
             R"({"name":"include","args":[{"name":"if","defaultValue":null}]},)"
             R"({"name":"skip","args":[{"name":"if","defaultValue":null}]},)"
             R"({"name":"specifiedBy","args":[{"name":"url","defaultValue":null}]}]},)"
             R"("__type":{"fields":[{"name":"kind","args":[]},{"name":"name","args":[]},{"name":"description","args":[]},)"
             R"({"name":"fields","args":[{"name":"includeDeprecated","defaultValue":"false","type":{"kind":"SCALAR","name":"Boolean"}}]},)"
             R"({"name":"interfaces","args":[]},{"name":"possibleTypes","args":[]},)"
             R"({"name":"enumValues","args":[{"name":"includeDeprecated","defaultValue":"false","type":{"kind":"SCALAR","name":"Boolean"}}]},)"
             R"({"name":"inputFields","args":[]},{"name":"ofType","args":[]},{"name":"specifiedByURL","args":[]}]}}})"},
            {"NullDescriptions",
             R"({ s: __type(name: "__Schema") { description } q: __type(name: "Query") { description fields { description args { description } } } h: __type(name: "Human") { description fields { description } } })",
             R"({"data":{"s":{"description":null},"q":{"description":null,"fields":[{"description":null,"args":[{"description":null}]}]},"h":{"description":null,"fields":[{"description":null},{"description":null},{"description":null}]}}})"},
            {"IncludeDeprecatedChangesNothing",
             R"({ __type(name: "Human") { a: fields { name } b: fields(includeDeprecated: true) { name } c: fields(includeDeprecated: false) { name isDeprecated deprecationReason } } })",
             R"({"data":{"__type":{"a":[{"name":"id"},{"name":"name"},{"name":"friends"}],"b":[{"name":"id"},{"name":"name"},{"name":"friends"}],"c":[{"name":"id","isDeprecated":false,"deprecationReason":null},{"name":"name","isDeprecated":false,"deprecationReason":null},{"name":"friends","isDeprecated":false,"deprecationReason":null}]}}})"},
            {"SpecifiedByUrlNullEverywhere",
             R"({ __type(name: "Human") { specifiedByURL fields { type { specifiedByURL ofType { specifiedByURL ofType { specifiedByURL } } } } } i: __type(name: "ID") { specifiedByURL } })",
             R"({"data":{"__type":{"specifiedByURL":null,"fields":[{"type":{"specifiedByURL":null,"ofType":{"specifiedByURL":null,"ofType":null}}},{"type":{"specifiedByURL":null,"ofType":{"specifiedByURL":null,"ofType":null}}},{"type":{"specifiedByURL":null,"ofType":{"specifiedByURL":null,"ofType":{"specifiedByURL":null}}}}]},"i":{"specifiedByURL":null}}})"},
            {"UnknownTypeIsNull",
             R"({ __type(name: "Nope") { name } h: __type(name: "human") { name } })",
             R"({"data":{"__type":null,"h":null}})"},
            {"IntrospectionTypesFoundByName",
             R"({ __type(name: "__Type") { kind name description } e: __type(name: "__TypeKind") { kind enumValues { name description isDeprecated deprecationReason } } })",
             R"({"data":{"__type":{"kind":"OBJECT","name":"__Type","description":null},"e":{"kind":"ENUM","enumValues":[)"
             R"({"name":"SCALAR","description":null,"isDeprecated":false,"deprecationReason":null},)"
             R"({"name":"OBJECT","description":null,"isDeprecated":false,"deprecationReason":null},)"
             R"({"name":"INTERFACE","description":null,"isDeprecated":false,"deprecationReason":null},)"
             R"({"name":"UNION","description":null,"isDeprecated":false,"deprecationReason":null},)"
             R"({"name":"ENUM","description":null,"isDeprecated":false,"deprecationReason":null},)"
             R"({"name":"INPUT_OBJECT","description":null,"isDeprecated":false,"deprecationReason":null},)"
             R"({"name":"LIST","description":null,"isDeprecated":false,"deprecationReason":null},)"
             R"({"name":"NON_NULL","description":null,"isDeprecated":false,"deprecationReason":null}]}}})"},
            {"DirectiveLocationEnum",
             R"({ __type(name: "__DirectiveLocation") { enumValues(includeDeprecated: true) { name } } })", R"({"data":{"__type":{"enumValues":[{"name":"QUERY"},{"name":"MUTATION"},{"name":"SUBSCRIPTION"},{"name":"FIELD"},{"name":"FRAGMENT_DEFINITION"},{"name":"FRAGMENT_SPREAD"},{"name":"INLINE_FRAGMENT"},{"name":"VARIABLE_DEFINITION"},{"name":"SCHEMA"},{"name":"SCALAR"},{"name":"OBJECT"},{"name":"FIELD_DEFINITION"},{"name":"ARGUMENT_DEFINITION"},{"name":"INTERFACE"},{"name":"UNION"},{"name":"ENUM"},{"name":"ENUM_VALUE"},{"name":"INPUT_OBJECT"},{"name":"INPUT_FIELD_DEFINITION"}]}}})"},
            {"SchemaFieldsInDeclarationOrder",
             R"({ __type(name: "__Schema") { fields { name type { kind ofType { name } } } } })",
             R"({"data":{"__type":{"fields":[)"
             R"({"name":"description","type":{"kind":"SCALAR","ofType":null}},)"
             R"({"name":"types","type":{"kind":"NON_NULL","ofType":{"name":null}}},)"
             R"({"name":"queryType","type":{"kind":"NON_NULL","ofType":{"name":"__Type"}}},)"
             R"({"name":"mutationType","type":{"kind":"OBJECT","ofType":null}},)"
             R"({"name":"subscriptionType","type":{"kind":"OBJECT","ofType":null}},)"
             R"({"name":"directives","type":{"kind":"NON_NULL","ofType":{"name":null}}}]}}})"},
            {"Typenames",
             R"({ __type(name: "Query") { __typename fields { __typename args { __typename type { __typename } } } } __schema { __typename directives { __typename } } })",
             R"({"data":{"__type":{"__typename":"__Type","fields":[{"__typename":"__Field","args":[{"__typename":"__InputValue","type":{"__typename":"__Type"}}]}]},"__schema":{"__typename":"__Schema","directives":[{"__typename":"__Directive"},{"__typename":"__Directive"},{"__typename":"__Directive"},{"__typename":"__Directive"}]}}})"},
            {"IncludeDeprecatedNullIsRefused",
             R"({ __type(name: "Human") { name fields(includeDeprecated: null) { name } } })",
             R"({"errors":[{"message":"\u003cnil\u003e is not a bool","path":["__type","fields","includeDeprecated"]}],"data":{"__type":{"name":"Human","fields":null}}})"},
            {"EnumValuesIncludeDeprecatedNullIsRefused",
             R"({ __type(name: "__TypeKind") { enumValues(includeDeprecated: null) { name } } })",
             R"({"errors":[{"message":"\u003cnil\u003e is not a bool","path":["__type","enumValues","includeDeprecated"]}],"data":{"__type":{"enumValues":null}}})"},
            {"IntrospectionBesideHuman",
             R"({ human(id: "pelvar") { name } __typename __type(name: "ID") { kind } })",
             R"({"data":{"human":{"name":"pelvar"},"__typename":"Query","__type":{"kind":"SCALAR"}}})"},
};

// Has no state of its own; it only ties the table's row type to the parameterized test.
class IntrospectionCases : public ::testing::TestWithParam<Case> {};

// Each row becomes a separate test, so one wrong body does not keep the other rows from running.
TEST_P(IntrospectionCases, Body) {
  EXPECT_EQ(RunBody(GetParam().query), GetParam().body);
}

// The last argument names each test after its row, giving
// Documents/IntrospectionCases.Body/RootTypes for example, instead of a bare index. A single row
// can then be picked with a test filter, and reordering the table does not rename tests.
INSTANTIATE_TEST_SUITE_P(Documents, IntrospectionCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks only whether a description is null or non-empty text, so the wording can change without
// touching this test. Query and Human must have none; the other listed types, which are the five
// scalars, and the directives must have one.
TEST(IntrospectionTest, BuiltInDescriptionsAreText) {
  std::string body =
      RunBody(R"({ __schema { types { name description } directives { description } } })");
  support::JsonResult<support::Value> parsed = support::ParseJson(body);
  ASSERT_TRUE(parsed.Ok());
  // The reference points into `parsed`, which has to stay alive and unchanged while the loops
  // below use it. Each Find result is dereferenced at once, so the body must contain both data and
  // __schema.
  const support::Object& schema =
      parsed.value.AsObject().Find("data")->AsObject().Find("__schema")->AsObject();
  for (const support::Value& type : schema.Find("types")->AsArray()) {
    const std::string& name = type.AsObject().Find("name")->AsString();
    // The query asks for the description of each type, so the key is present even where its value
    // is null; the pointer is used on that basis.
    const support::Value* description = type.AsObject().Find("description");
    // These two are the schema's own object types, and they carry no description text.
    if (name == "Query" || name == "Human") {
      EXPECT_TRUE(description->IsNull()) << name;
    } else {
      // An assertion rather than an expectation, because the next line reads the value as a
      // string.
      ASSERT_TRUE(description->IsString()) << name;
      EXPECT_FALSE(description->AsString().empty()) << name;
    }
  }
  // There is no exception by name here: unlike the types, each directive in the schema must be
  // described.
  for (const support::Value& directive : schema.Find("directives")->AsArray()) {
    const support::Value* description = directive.AsObject().Find("description");
    ASSERT_TRUE(description->IsString());
    EXPECT_FALSE(description->AsString().empty());
  }
}

// Both entry points, __schema and __type, are refused with an error each, in query order, and
// become null. The second path reads "t" because paths use the alias and not the field name. The
// `human` field between them still resolves, so the refusal does not spoil the rest of the
// response.
TEST(IntrospectionTest, DisabledIntrospection) {
  Operation operation(
      R"({ __schema { queryType { name } } human(id: "pelvar") { name } t: __type(name: "ID") { name } })");
  // The flag is set on an operation that is already parsed, so the refusal has to come from
  // execution.
  operation.context.disable_introspection = true;
  EXPECT_EQ(
      Execute(operation.context).body,
      R"({"errors":[{"message":"introspection disabled","path":["__schema"]},{"message":"introspection disabled","path":["t"]}],"data":{"__schema":null,"human":{"name":"pelvar"},"t":null}})");
}

// Introspection lists are completed inline, without a task per element. The query nests one list
// inside another, so both levels are covered by the same count.
TEST(IntrospectionTest, ListsRunOnTheCallingThreadInOrder) {
  // The counter is compared with its earlier reading and not with zero, since other tests in the
  // same process may already have started tasks.
  uint64_t before = runtime::TasksStarted();
  std::string body = RunBody("{ __schema { directives { name locations } } }");
  // Four directives with 4, 3, 3 and 1 locations: records at hand, no task.
  EXPECT_EQ(runtime::TasksStarted(), before);
  // The fragment covers two neighbouring elements with their locations, so it matches only if
  // `skip` directly follows `include` and each inner list keeps its order too.
  EXPECT_THAT(body,
              ::testing::HasSubstr(
                  R"({"name":"include","locations":["FIELD","FRAGMENT_SPREAD","INLINE_FRAGMENT"]},)"
                  R"({"name":"skip","locations":["FIELD","FRAGMENT_SPREAD","INLINE_FRAGMENT"]},)"));
}

}  // namespace
}  // namespace orv::generated
