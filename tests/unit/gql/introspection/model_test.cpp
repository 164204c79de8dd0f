/*
 * Checks the introspection views against one small schema that is loaded once and only read by the
 * tests. A test starts from SchemaView or looks a single type up by name, then reads the lists of
 * records that hang off it. Names and Chain flatten those lists and wrapped types into plain
 * strings, so that one expectation covers both content and order. Many expectations index straight
 * into a list, so adding, removing or moving a member in kSchema shifts them.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gql/introspection/model.h"
#include "gql/test_schema.h"

namespace orv::gql::introspection {
namespace {

// A schema with every kind the model distinguishes.
constexpr std::string_view kSchema = R"(
"The schema."
schema { query: Root }
"An entity."
interface Node { id: ID! }
type Root implements Node {
  id: ID!
  old: String @deprecated
  older: String @deprecated(reason: "use new")
  search(where: Where = {name: "x\"y", tags: ["a", "b"], limit: -3, mode: FAST, exact: null}, first: Int): [Result!]
}
type Thing implements Node { id: ID! }
union Result = Thing | Root
enum Mode { FAST SLOW @deprecated(reason: "too slow") }
input Where { name: String = "n" tags: [String!] limit: Int mode: Mode exact: Boolean }
scalar Url @specifiedBy(url: "https://example.com/url")
)";

// The static pointer is filled on the first call and keeps the schema alive until the program
// ends, so the returned reference stays valid across tests.
const Schema& TestSchema() {
  static const std::shared_ptr<const Schema> schema = LoadTestSchema(kSchema);
  return *schema;
}

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. The name has to
// exist, since the view is dereferenced either way.
TypeView Named(std::string_view name) {
  std::optional<TypeView> view = LookupType(TestSchema(), name);
  EXPECT_TRUE(view.has_value()) << name;
  return *view;
}

// Wrapper types have no name and show up as "<wrapper>". The if constexpr drops the branch that
// does not fit T, so records need no Name() and TypeView needs no name field.
template <class T>
std::vector<std::string> Names(const std::vector<T>& items) {
  std::vector<std::string> names;
  for (const T& item : items) {
    if constexpr (std::is_same_v<T, TypeView>) {
      names.emplace_back(item.Name().value_or("<wrapper>"));
    } else {
      names.emplace_back(item.name);
    }
  }
  return names;
}

// kind(name) of a view and its of-types, outermost first.
std::string Chain(std::optional<TypeView> view) {
  std::string out;
  // Each pass steps one type inward and ends at a named type, whose OfType() is empty: [Result!]
  // gives "LIST", then "NON_NULL", then "UNION(Result)".
  for (; view.has_value(); view = view->OfType()) {
    if (!out.empty()) out += " ";
    out += std::string(view->Kind());
    if (view->Name()) out += "(" + std::string(*view->Name()) + ")";
  }
  return out;
}

TEST(IntrospectionModelTest, SchemaView) {
  SchemaView schema(TestSchema());
  EXPECT_EQ(schema.Description(), "The schema.");
  // Sorted by name. Float is listed although kSchema never uses it, while the "__" types are left
  // out and can still be looked up, as the end of this test shows.
  EXPECT_THAT(Names(schema.Types()),
              ::testing::ElementsAre("Boolean", "Float", "ID", "Int", "Mode", "Node", "Result",
                                     "Root", "String", "Thing", "Url", "Where"));
  EXPECT_EQ(schema.QueryType()->Name(), "Root");
  EXPECT_FALSE(schema.MutationType().has_value());
  EXPECT_FALSE(schema.SubscriptionType().has_value());
  EXPECT_THAT(Names(schema.Directives()),
              ::testing::ElementsAre("deprecated", "include", "skip", "specifiedBy"));
  // Names are case-sensitive: only "Root" exists.
  EXPECT_EQ(LookupType(TestSchema(), "root"), std::nullopt);
  EXPECT_TRUE(LookupType(TestSchema(), "__Directive").has_value());
}

TEST(IntrospectionModelTest, ListsBelongToTheirKinds) {
  TypeView root = Named("Root");
  // The argument says whether deprecated members are included; false drops old and older.
  EXPECT_THAT(Names(root.Fields(false)), ::testing::ElementsAre("id", "search"));
  EXPECT_THAT(Names(root.Fields(true)), ::testing::ElementsAre("id", "old", "older", "search"));
  EXPECT_THAT(Names(root.Interfaces()), ::testing::ElementsAre("Node"));
  // A list that does not apply to the kind is empty, not an error.
  EXPECT_TRUE(root.PossibleTypes().empty());
  EXPECT_TRUE(root.EnumValues(true).empty());
  EXPECT_TRUE(root.InputFields().empty());
  EXPECT_EQ(root.Description(), std::nullopt);

  TypeView node = Named("Node");
  EXPECT_EQ(node.Kind(), "INTERFACE");
  EXPECT_EQ(node.Description(), "An entity.");
  EXPECT_THAT(Names(node.Fields(false)), ::testing::ElementsAre("id"));
  EXPECT_TRUE(node.Interfaces().empty());
  EXPECT_THAT(Names(node.PossibleTypes()), ::testing::ElementsAre("Root", "Thing"));
  // Union members keep the order written in the schema, Thing before Root, and are not sorted.
  EXPECT_THAT(Names(Named("Result").PossibleTypes()), ::testing::ElementsAre("Thing", "Root"));
  EXPECT_TRUE(Named("Result").Fields(true).empty());

  TypeView mode = Named("Mode");
  EXPECT_THAT(Names(mode.EnumValues(false)), ::testing::ElementsAre("FAST"));
  std::vector<EnumValueRecord> values = mode.EnumValues(true);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_FALSE(values[0].IsDeprecated());
  EXPECT_TRUE(values[1].IsDeprecated());
  EXPECT_EQ(values[1].DeprecationReason(), "too slow");

  EXPECT_THAT(Names(Named("Where").InputFields()),
              ::testing::ElementsAre("name", "tags", "limit", "mode", "exact"));
  // Defaults are kept as GraphQL text, so a string still has its quotes.
  EXPECT_EQ(Named("Where").InputFields()[0].default_value, "\"n\"");
  EXPECT_TRUE(Named("Url").Fields(true).empty());
}

TEST(IntrospectionModelTest, DeprecationAndDefaults) {
  std::vector<FieldRecord> fields = Named("Root").Fields(true);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_FALSE(fields[0].IsDeprecated());
  EXPECT_EQ(fields[0].DeprecationReason(), std::nullopt);
  // Applied without a reason: deprecated, reason null (the declared default
  // is not filled in).
  EXPECT_TRUE(fields[1].IsDeprecated());
  EXPECT_EQ(fields[1].DeprecationReason(), std::nullopt);
  EXPECT_EQ(fields[2].DeprecationReason(), "use new");
  ASSERT_EQ(fields[3].args.size(), 2u);
  // The default is printed without the blanks of the schema text; the escaped quote, the bare enum
  // name and the order of the entries are kept.
  EXPECT_EQ(fields[3].args[0].default_value,
            R"({name:"x\"y",tags:["a","b"],limit:-3,mode:FAST,exact:null})");
  // No default is nullopt, which differs from a default of null, whose text would be "null".
  EXPECT_EQ(fields[3].args[1].default_value, std::nullopt);
  EXPECT_TRUE(fields[0].args.empty());
  EXPECT_EQ(fields[3].Description(), std::nullopt);

  std::vector<DirectiveRecord> directives = SchemaView(TestSchema()).Directives();
  // Directives are sorted by name, so index 0 is deprecated.
  EXPECT_EQ(directives[0].args[0].default_value, "\"No longer supported\"");
  EXPECT_THAT(directives[0].locations,
              ::testing::ElementsAre("FIELD_DEFINITION", "ARGUMENT_DEFINITION",
                                     "INPUT_FIELD_DEFINITION", "ENUM_VALUE"));
  EXPECT_FALSE(directives[0].repeatable);
  EXPECT_TRUE(directives[0].Description().has_value());
}

TEST(IntrospectionModelTest, WrapperViews) {
  // Without the deprecated fields search moves from index 3 to index 1.
  std::vector<FieldRecord> fields = Named("Root").Fields(false);
  EXPECT_EQ(Chain(fields[0].type), "NON_NULL SCALAR(ID)");
  EXPECT_EQ(Chain(fields[1].type), "LIST NON_NULL UNION(Result)");
  EXPECT_EQ(Chain(Named("Where").InputFields()[1].type), "LIST NON_NULL SCALAR(String)");
  TypeView wrapper = *fields[1].type;
  EXPECT_TRUE(wrapper.IsWrapper());
  EXPECT_EQ(wrapper.Name(), std::nullopt);
  EXPECT_EQ(wrapper.Description(), std::nullopt);
  EXPECT_EQ(wrapper.SpecifiedByUrl(), std::nullopt);
  EXPECT_TRUE(wrapper.Fields(true).empty());
  EXPECT_TRUE(wrapper.Interfaces().empty());
  EXPECT_TRUE(wrapper.PossibleTypes().empty());
  EXPECT_TRUE(wrapper.EnumValues(true).empty());
  EXPECT_TRUE(wrapper.InputFields().empty());
  EXPECT_EQ(Named("Url").SpecifiedByUrl(), "https://example.com/url");
  EXPECT_EQ(Named("String").SpecifiedByUrl(), std::nullopt);
  EXPECT_EQ(Named("Root").OfType(), std::nullopt);
}

}  // namespace
}  // namespace orv::gql::introspection
