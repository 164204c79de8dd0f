// Loading schemas: the real schema after the prelude, richer test schemas, and
// the errors that stop the process at start-up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gql/language/text.h"
#include "gql/typesystem/loader.h"
#include "gql/typesystem/prelude.h"

namespace orv::gql {
namespace {

// Loads schema texts and inspects either the Schema that comes out or the error that stopped the
// load. Successful loads are checked through name lists built by Names and through TypeText and
// ValueText, which turn parsed types and default values back into comparable strings. Failing
// loads run through a table of small texts, each with the full message and the place it must
// report. In most tests the text is loaded after the prelude, whose built-in types and directives
// it may then use; one load leaves the prelude out to show what depends on it.
std::string ReadSchemaText() {
  // The path starts at the source directory, so the test does not depend on where it is run from,
  // and binary mode keeps the bytes free of newline translation.
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/schema/schema.graphql", std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened is not reported here: the text just stays empty, and the test
  // notices because no query type is found.
  text << in.rdbuf();
  return text.str();
}

// Lists the names in container order, so a comparison with the result checks the order as well as
// the content. It returns views, not copies, so the schema behind the items has to stay alive
// while the list is used.
std::vector<std::string_view> Names(const auto& items) {
  std::vector<std::string_view> names;
  for (const auto& item : items) {
    // Items may be pointers, as in Directives(), or structs held in place, as in the fields of a
    // type. The decay is needed because the type of item is a reference to const, which
    // is_pointer_v would not recognise as a pointer; if constexpr then compiles only the branch
    // that fits.
    if constexpr (std::is_pointer_v<std::decay_t<decltype(item)>>) {
      names.push_back(item->name);
    } else {
      names.push_back(item.name);
    }
  }
  return names;
}

// Loads one text that is meant to be valid. An ASSERT macro cannot be used here because it returns
// no value, so a failed load is only recorded and the caller still gets result.schema, which it
// must check for null before using it.
std::shared_ptr<const Schema> MustLoad(std::string_view text) {
  LoadResult result = LoadSchemaWithPrelude({{"test.graphql", text, false}});
  EXPECT_TRUE(result) << result.error.ToString();
  return result.schema;
}

TEST(LoadSchema, TheRealSchemaAfterThePrelude) {
  const std::string text = ReadSchemaText();
  LoadResult result = LoadSchemaWithPrelude({{"../../schema/schema.graphql", text, false}});
  ASSERT_TRUE(result) << result.error.ToString();
  const Schema& schema = *result.schema;

  // Types keep the order in which they were loaded: the prelude's five scalars and eight
  // introspection types come first, then the two types of the schema file.
  EXPECT_EQ(Names(schema.Types()),
            (std::vector<std::string_view>{"Int", "Float", "String", "Boolean", "ID", "__Schema",
                                           "__Type", "__Field", "__InputValue", "__EnumValue",
                                           "__Directive", "__TypeKind", "__DirectiveLocation",
                                           "Query", "Human"}));
  EXPECT_EQ(Names(schema.Directives()),
            (std::vector<std::string_view>{"include", "skip", "deprecated", "specifiedBy"}));

  const TypeDefinition* query = schema.QueryType();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query, schema.FindType("Query"));
  EXPECT_EQ(schema.MutationType(), nullptr);
  EXPECT_EQ(schema.SubscriptionType(), nullptr);
  EXPECT_EQ(schema.RootType(OperationType::kQuery), query);
  // The file's own field comes first; the loader appends __schema and __type to the query root.
  EXPECT_EQ(Names(query->fields), (std::vector<std::string_view>{"human", "__schema", "__type"}));
  EXPECT_EQ(TypeText(*query->FindField("human")->type), "Human");
  EXPECT_EQ(TypeText(*query->FindField("human")->FindArgument("id")->type), "ID!");
  EXPECT_EQ(TypeText(*query->FindField("__schema")->type), "__Schema!");
  EXPECT_EQ(TypeText(*query->FindField("__type")->type), "__Type");
  EXPECT_EQ(TypeText(*query->FindField("__type")->FindArgument("name")->type), "String!");
  EXPECT_TRUE(query->FindField("__schema")->description.empty());
  // Gaining the two introspection fields does not turn Query into a built-in type.
  EXPECT_FALSE(query->built_in);

  const TypeDefinition* human = schema.FindType("Human");
  ASSERT_NE(human, nullptr);
  EXPECT_EQ(human->kind, TypeKind::kObject);
  EXPECT_EQ(Names(human->fields), (std::vector<std::string_view>{"id", "name", "friends"}));
  EXPECT_EQ(TypeText(*human->FindField("friends")->type), "[Human]!");
  EXPECT_TRUE(human->interfaces.empty());
  EXPECT_EQ(human->source_name, "../../schema/schema.graphql");
  // Positions count from one and point at the name, not at the keyword: "type " takes five
  // columns, so Human starts at column 6. Adding or removing lines above the type in the schema
  // file changes the expected line.
  EXPECT_EQ(human->position, (Position{5, 6}));
  EXPECT_TRUE(schema.Description().empty());
}

TEST(LoadSchema, ThePreludeDeclaresTheBuiltIns) {
  // With no source of its own the load still succeeds, since a schema without a query root is not
  // an error.
  LoadResult result = LoadSchemaWithPrelude({});
  ASSERT_TRUE(result) << result.error.ToString();
  const Schema& schema = *result.schema;
  EXPECT_EQ(schema.QueryType(), nullptr);

  for (std::string_view name : {"Int", "Float", "String", "Boolean", "ID"}) {
    const TypeDefinition* scalar = schema.FindType(name);
    ASSERT_NE(scalar, nullptr) << name;
    EXPECT_EQ(scalar->kind, TypeKind::kScalar);
    EXPECT_TRUE(scalar->built_in);
    EXPECT_EQ(scalar->source_name, kPreludeName);
    EXPECT_FALSE(scalar->description.empty()) << name;
  }
  EXPECT_NE(schema.FindType("Float")->description.find("[IEEE 754]("), std::string_view::npos);

  for (const DirectiveDefinition* directive : schema.Directives()) {
    EXPECT_FALSE(directive->description.empty()) << directive->name;
    EXPECT_FALSE(directive->repeatable);
    EXPECT_TRUE(directive->built_in);
    for (const InputValueDefinition& argument : directive->arguments) {
      EXPECT_TRUE(argument.description.empty());
    }
  }
  // Turns the locations into their names in declared order, so that a mismatch prints readable
  // words instead of enum numbers.
  auto locations = [&](std::string_view name) {
    std::vector<std::string_view> out;
    for (DirectiveLocation location : schema.FindDirective(name)->locations) {
      out.push_back(DirectiveLocationName(location));
    }
    return out;
  };
  EXPECT_EQ(locations("include"),
            (std::vector<std::string_view>{"FIELD", "FRAGMENT_SPREAD", "INLINE_FRAGMENT"}));
  // The list for include was checked just above, so comparing skip with it is enough to pin both.
  EXPECT_EQ(locations("skip"), locations("include"));
  EXPECT_EQ(locations("deprecated"),
            (std::vector<std::string_view>{"FIELD_DEFINITION", "ARGUMENT_DEFINITION",
                                           "INPUT_FIELD_DEFINITION", "ENUM_VALUE"}));
  EXPECT_EQ(locations("specifiedBy"), (std::vector<std::string_view>{"SCALAR"}));
  const InputValueDefinition* reason = schema.FindDirective("deprecated")->FindArgument("reason");
  ASSERT_NE(reason->default_value, nullptr);
  // ValueText writes the value as it would stand in a schema text, so the quotes belong to the
  // expected string.
  EXPECT_EQ(ValueText(*reason->default_value), "\"No longer supported\"");
  EXPECT_EQ(TypeText(*reason->type), "String");
  EXPECT_EQ(TypeText(*schema.FindDirective("include")->FindArgument("if")->type), "Boolean!");
  EXPECT_EQ(TypeText(*schema.FindDirective("specifiedBy")->FindArgument("url")->type), "String!");

  struct Fields {
    std::string_view type;
    std::vector<std::string_view> fields;
  } introspection[] = {
      {"__Schema",
       {"description", "types", "queryType", "mutationType", "subscriptionType", "directives"}},
      {"__Type",
       {"kind", "name", "description", "fields", "interfaces", "possibleTypes", "enumValues",
        "inputFields", "ofType", "specifiedByURL"}},
      {"__Field", {"name", "description", "args", "type", "isDeprecated", "deprecationReason"}},
      {"__InputValue", {"name", "description", "type", "defaultValue"}},
      {"__EnumValue", {"name", "description", "isDeprecated", "deprecationReason"}},
      {"__Directive", {"name", "description", "locations", "args", "isRepeatable"}},
  };
  // Each introspection type must have exactly these fields in this order, none of them described
  // or deprecated.
  for (const Fields& expected : introspection) {
    const TypeDefinition* type = schema.FindType(expected.type);
    ASSERT_NE(type, nullptr) << expected.type;
    EXPECT_EQ(type->kind, TypeKind::kObject);
    EXPECT_TRUE(type->description.empty());
    EXPECT_EQ(Names(type->fields), expected.fields) << expected.type;
    for (const FieldDefinition& field : type->fields) {
      EXPECT_TRUE(field.description.empty());
      EXPECT_EQ(field.Deprecation(), nullptr);
      // Of all the fields in the table only __Type.fields and __Type.enumValues take an argument,
      // so the expected count is 1 for those two and 0 elsewhere. Its name, type and default are
      // checked after the loop.
      bool takes_flag =
          expected.type == "__Type" && (field.name == "fields" || field.name == "enumValues");
      EXPECT_EQ(field.arguments.size(), takes_flag ? 1u : 0u) << field.name;
    }
  }
  const TypeDefinition* type = schema.FindType("__Type");
  const InputValueDefinition* flag = type->FindField("fields")->FindArgument("includeDeprecated");
  EXPECT_EQ(TypeText(*flag->type), "Boolean");
  EXPECT_EQ(ValueText(*flag->default_value), "false");
  EXPECT_EQ(TypeText(*type->FindField("fields")->type), "[__Field!]");
  EXPECT_EQ(TypeText(*schema.FindType("__Directive")->FindField("locations")->type),
            "[__DirectiveLocation!]!");

  EXPECT_EQ(Names(schema.FindType("__TypeKind")->enum_values),
            (std::vector<std::string_view>{"SCALAR", "OBJECT", "INTERFACE", "UNION", "ENUM",
                                           "INPUT_OBJECT", "LIST", "NON_NULL"}));
  std::vector<std::string_view> location_names;
  // Walks the C++ enum by number, which relies on its values running without gaps from 0 to
  // kInputFieldDefinition. A location added behind that last one is not visited until the bound is
  // moved.
  for (int i = 0; i <= static_cast<int>(DirectiveLocation::kInputFieldDefinition); ++i) {
    location_names.push_back(DirectiveLocationName(static_cast<DirectiveLocation>(i)));
  }
  // Ties the order of the C++ enum to the order of the enum values in the prelude, so reordering
  // only one of them fails here.
  EXPECT_EQ(Names(schema.FindType("__DirectiveLocation")->enum_values), location_names);
  // The comparison above would still hold if a location vanished from both sides; the fixed count
  // catches that.
  EXPECT_EQ(location_names.size(), 19u);
}

// One text covers the kinds of definition along with descriptions, directives and several
// extensions. Some names are used before they are defined, for example Result in Root.search and
// Versioned in Node, so it also shows that references are resolved only after the definitions have
// been read.
TEST(LoadSchema, TheWholeTypeSystemLanguage) {
  auto schema = MustLoad(R"(
"""
The test schema.
"""
schema @custom { query: Root mutation: Change subscription: Feed }

directive @custom(weight: Int = 1, tags: [String!] = ["a", "b"]) repeatable on
  | SCHEMA | OBJECT | FIELD_DEFINITION | QUERY

"Something with a name."
interface Named { name: String! }
interface Node implements Named & Versioned { id: ID! name: String! version: Int }
interface Versioned { version: Int }

type Root implements Node & Named & Versioned @custom(weight: 2) @custom {
  id: ID!
  name: String!
  version: Int
  "Looks things up."
  search(term: String = "x" @deprecated, kind: Kind = CAT, filter: Filter): [Result!]!
  old: String @deprecated(reason: "use name")
}
type Dog implements Named { name: String! barks: Boolean }
type Cat implements Named & Versioned { name: String! version: Int }
union Result = | Dog | Cat
enum Kind { DOG CAT @deprecated }
input Filter { first: Int! = 10, names: [String] }
scalar Time @specifiedBy(url: "https://example.com/time")
type Change { rename(name: String!): Root }
type Feed { ticks: Time }

extend type Dog @custom { tail: Boolean }
extend union Result = Root
extend enum Kind { BIRD }
extend input Filter { after: Time }
extend interface Versioned @custom
)");
  // MustLoad only records a failure, so the test has to stop here before the pointer is used.
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->Description(), "The test schema.");
  EXPECT_EQ(schema->QueryType()->name, "Root");
  EXPECT_EQ(schema->MutationType()->name, "Change");
  EXPECT_EQ(schema->SubscriptionType()->name, "Feed");
  EXPECT_EQ(schema->RootType(OperationType::kSubscription)->name, "Feed");

  const TypeDefinition& root = *schema->QueryType();
  // The schema definition makes Root the query type, so the introspection fields are added to it
  // although it is not called Query.
  EXPECT_EQ(Names(root.fields), (std::vector<std::string_view>{"id", "name", "version", "search",
                                                               "old", "__schema", "__type"}));
  EXPECT_EQ(root.interfaces, (std::vector<std::string_view>{"Node", "Named", "Versioned"}));
  // The directive is declared repeatable, so both uses on Root are kept, one with an argument and
  // one without.
  EXPECT_EQ(root.directives.size(), 2u);
  const FieldDefinition& search = *root.FindField("search");
  EXPECT_EQ(search.description, "Looks things up.");
  EXPECT_EQ(TypeText(*search.type), "[Result!]!");
  EXPECT_EQ(ValueText(*search.FindArgument("term")->default_value), "\"x\"");
  EXPECT_NE(FindDirective(search.FindArgument("term")->directives, "deprecated"), nullptr);
  EXPECT_EQ(ValueText(*search.FindArgument("kind")->default_value), "CAT");
  // An argument without a default has a null default_value, which keeps it apart from one whose
  // default is written out.
  EXPECT_EQ(search.FindArgument("filter")->default_value, nullptr);
  const Directive* deprecation = root.FindField("old")->Deprecation();
  ASSERT_NE(deprecation, nullptr);
  // The text of a string value is its content without quotes, unlike the output of ValueText,
  // which would give "use name" with them.
  EXPECT_EQ(deprecation->arguments[0]->value->text, "use name");
  EXPECT_EQ(search.Deprecation(), nullptr);

  const DirectiveDefinition& custom = *schema->FindDirective("custom");
  EXPECT_TRUE(custom.repeatable);
  EXPECT_TRUE(custom.AllowsLocation(DirectiveLocation::kQuery));
  // FIELD and FIELD_DEFINITION are separate locations: custom lists only the second, so it is not
  // allowed on a field of a query.
  EXPECT_FALSE(custom.AllowsLocation(DirectiveLocation::kField));
  EXPECT_EQ(ValueText(*custom.FindArgument("tags")->default_value), "[\"a\",\"b\"]");

  const TypeDefinition& named = *schema->FindType("Named");
  EXPECT_EQ(named.kind, TypeKind::kInterface);
  EXPECT_EQ(named.description, "Something with a name.");
  // Only object types count as possible types. Node implements Named too but is an interface, so
  // it is left out, and the rest follow the order of their definitions.
  EXPECT_EQ(Names(schema->PossibleTypes(named)),
            (std::vector<std::string_view>{"Root", "Dog", "Cat"}));
  // Dog does not implement Versioned and Node is not an object, which leaves Root and Cat.
  EXPECT_EQ(Names(schema->PossibleTypes(*schema->FindType("Versioned"))),
            (std::vector<std::string_view>{"Root", "Cat"}));
  EXPECT_EQ(schema->FindType("Node")->interfaces,
            (std::vector<std::string_view>{"Named", "Versioned"}));
  const TypeDefinition& result = *schema->FindType("Result");
  // Members from an extension go behind those of the original definition, so Root comes last.
  EXPECT_EQ(result.members, (std::vector<std::string_view>{"Dog", "Cat", "Root"}));
  EXPECT_EQ(Names(schema->PossibleTypes(result)),
            (std::vector<std::string_view>{"Dog", "Cat", "Root"}));
  const TypeDefinition& dog = *schema->FindType("Dog");
  EXPECT_TRUE(schema->IsPossibleType(result, dog));
  // An object type is a possible type of itself, yet PossibleTypes gives an empty list for it
  // below. IsPossibleType therefore cannot be replaced by a search in that list.
  EXPECT_TRUE(schema->IsPossibleType(dog, dog));
  EXPECT_FALSE(schema->IsPossibleType(*schema->FindType("Versioned"), dog));
  EXPECT_TRUE(schema->PossibleTypes(dog).empty());
  // The extension is merged into the type: its field follows the original ones, and its directive
  // is the only one Dog has.
  EXPECT_EQ(Names(dog.fields), (std::vector<std::string_view>{"name", "barks", "tail"}));
  EXPECT_EQ(dog.directives.size(), 1u);

  const TypeDefinition& kind = *schema->FindType("Kind");
  EXPECT_EQ(Names(kind.enum_values), (std::vector<std::string_view>{"DOG", "CAT", "BIRD"}));
  // CAT is deprecated without a reason, and Deprecation still returns the directive; null would
  // mean that the value is not deprecated.
  EXPECT_NE(kind.FindEnumValue("CAT")->Deprecation(), nullptr);
  const TypeDefinition& filter = *schema->FindType("Filter");
  EXPECT_EQ(Names(filter.input_fields), (std::vector<std::string_view>{"first", "names", "after"}));
  EXPECT_EQ(ValueText(*filter.FindInputField("first")->default_value), "10");
  // An input object can only be used as input, whereas an enum such as Kind may also be the type
  // of a field.
  EXPECT_TRUE(filter.IsInputType());
  EXPECT_FALSE(filter.IsOutputType());
  const TypeDefinition& time = *schema->FindType("Time");
  const Directive* specified_by = FindDirective(time.directives, "specifiedBy");
  ASSERT_NE(specified_by, nullptr);
  EXPECT_EQ(specified_by->arguments[0]->value->text, "https://example.com/time");
  // Only the query root gets the introspection fields; the subscription root does not.
  EXPECT_EQ(schema->FindType("Feed")->FindField("__schema"), nullptr);
}

struct ErrorCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  const char* text;
  // The whole message is compared, not a part of it, so any change of wording has to be repeated
  // here.
  std::string message;
  // Line and column count from one and refer to text, where each \n starts a new line.
  uint32_t line;
  uint32_t column;
};

class LoadErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(LoadErrorTest, StopsWithAPlacedError) {
  const ErrorCase& c = GetParam();
  LoadResult result = LoadSchemaWithPrelude({{"s.graphql", c.text, false}});
  ASSERT_FALSE(result);
  // These are EXPECT checks so that a failing case shows a wrong message, source and position in a
  // single run.
  EXPECT_EQ(result.error.message, c.message);
  EXPECT_EQ(result.error.source_name, "s.graphql");
  EXPECT_EQ(result.error.position, (Position{c.line, c.column}))
      << result.error.position.line << ":" << result.error.position.column;
}

// The position follows the kind of error. A bad type reference is placed where the whole type
// begins: in "type Query { human(id: [Idd!]): Int }" that is the bracket at column 24, not Idd at
// 25. A duplicate is placed at its second occurrence, and a directive at its name after the @
// sign. Problems with an interface or union member as a whole point at the name of the
// implementing type or union, while a field that breaks its interface points at that field, and an
// extra required argument at the argument.
INSTANTIATE_TEST_SUITE_P(
    Checks, LoadErrorTest,
    testing::Values(
        ErrorCase{"syntax", "type Query {\n  human(id: ID!) Human\n}", "Expected :, found Name", 2,
                  18},
        ErrorCase{"empty_fields", "type Query {}", "expected at least one definition, found }", 1,
                  13},
        ErrorCase{"executable_definition", "query { a }", "Unexpected Name \"query\"", 1, 1},
        ErrorCase{"bad_location", "directive @d on FIELD | NOWHERE", "Unexpected Name \"NOWHERE\"",
                  1, 25},
        ErrorCase{"enum_value_true", "enum E { true }", "Unexpected Name \"true\"", 1, 10},
        ErrorCase{"variable_in_default", "type Query { a(x: Int = $v): Int }", "Unexpected $", 1,
                  25},
        ErrorCase{"duplicate_type", "type Query { a: Int }\ntype Query { b: Int }",
                  "There can be only one type named \"Query\".", 2, 6},
        ErrorCase{"redeclared_built_in", "scalar String",
                  "There can be only one type named \"String\".", 1, 8},
        ErrorCase{"duplicate_directive", "directive @skip on FIELD",
                  "There can be only one directive named \"@skip\".", 1, 12},
        ErrorCase{"unknown_field_type", "type Query { human(id: ID!): Humann }",
                  "Unknown type \"Humann\".", 1, 30},
        ErrorCase{"unknown_argument_type", "type Query { human(id: [Idd!]): Int }",
                  "Unknown type \"Idd\".", 1, 24},
        ErrorCase{"input_as_field_type", "input I { a: Int }\ntype Query { i: I }",
                  "The type of \"Query.i\" must be an output type, but \"I\" is an input object.",
                  2, 17},
        ErrorCase{"object_as_argument_type", "type Query { a(q: Query): Int }",
                  "The type of \"Query.a.q\" must be an input type, but \"Query\" is an object.", 1,
                  19},
        ErrorCase{"unknown_interface", "type Query implements Node { a: Int }",
                  "Unknown type \"Node\".", 1, 6},
        ErrorCase{"implements_object", "type A { a: Int }\ntype Query implements A { a: Int }",
                  "Type \"Query\" can only implement interfaces, but \"A\" is an object.", 2, 6},
        // An implementation that does not satisfy its interface.
        ErrorCase{"missing_interface_field",
                  "interface Node { id: ID! }\ntype Query implements Node { a: Int }",
                  "Type \"Query\" must have the field \"id\" of its interface \"Node\".", 2, 6},
        ErrorCase{"interface_field_type",
                  "interface Node { id: ID! }\ntype Query implements Node { id: ID }",
                  "Field \"Query.id\" must be of type \"ID!\" of its interface \"Node\" or a "
                  "subtype of it, but it is \"ID\".",
                  2, 30},
        ErrorCase{"interface_field_list_depth",
                  "interface Node { ids: [ID] }\ntype Query implements Node { ids: [[ID]] }",
                  "Field \"Query.ids\" must be of type \"[ID]\" of its interface \"Node\" or a "
                  "subtype of it, but it is \"[[ID]]\".",
                  2, 30},
        ErrorCase{"missing_interface_argument",
                  "interface Node { a(x: Int): Int }\ntype Query implements Node { a: Int }",
                  "Field \"Query.a\" must take the argument \"x: Int\" of its interface \"Node\".",
                  2, 30},
        ErrorCase{"required_extra_argument",
                  "interface Node { a: Int }\ntype Query implements Node { a(y: Int!): Int }",
                  "Argument \"y\" of \"Query.a\" must not be required, as the field of its "
                  "interface \"Node\" has no such argument.",
                  2, 32},
        ErrorCase{"missing_transitive_interface",
                  "interface A { a: Int }\ninterface B implements A { a: Int }\n"
                  "type Query implements B { a: Int }",
                  "Type \"Query\" must implement \"A\", which its interface \"B\" implements.", 3,
                  6},
        ErrorCase{"union_of_scalar", "union U = Int\ntype Query { u: U }",
                  "Union \"U\" can only include object types, but \"Int\" is a scalar.", 1, 7},
        ErrorCase{"duplicate_field", "type Query {\n  a: Int\n  a: String\n}",
                  "Field \"Query.a\" can only be defined once.", 3, 3},
        ErrorCase{"duplicate_argument", "type Query { a(x: Int, x: Int): Int }",
                  "Argument \"x\" of \"Query.a\" can only be defined once.", 1, 24},
        ErrorCase{"duplicate_input_field", "input I { a: Int a: Int }\ntype Query { b: Int }",
                  "Field \"I.a\" can only be defined once.", 1, 18},
        ErrorCase{"duplicate_enum_value", "enum E { A B A }",
                  "Enum value \"E.A\" can only be defined once.", 1, 14},
        ErrorCase{"duplicate_member", "type A { a: Int }\nunion U = A | A",
                  "Union \"U\" can only include \"A\" once.", 2, 7},
        ErrorCase{
            "reserved_type_name", "type __Mine { a: Int }",
            "Name \"__Mine\" must not begin with \"__\", which is reserved for introspection.", 1,
            6},
        ErrorCase{"reserved_field_name", "type Query { __schema: Int }",
                  "Name \"__schema\" must not begin with \"__\", which is reserved for "
                  "introspection.",
                  1, 14},
        ErrorCase{"unknown_applied_directive", "type Query { a: Int @cached }",
                  "Unknown directive \"@cached\".", 1, 22},
        ErrorCase{"extend_unknown", "extend type Nope { a: Int }",
                  "Cannot extend type \"Nope\" because it is not defined.", 1, 13},
        ErrorCase{"extend_wrong_kind", "enum E { A }\nextend type E { a: Int }",
                  "Cannot extend type \"E\" as an object: it is an enum.", 2, 13},
        ErrorCase{"extension_duplicates_field",
                  "type Query { a: Int }\nextend type Query { a: Int }",
                  "Field \"Query.a\" can only be defined once.", 2, 21},
        ErrorCase{"two_schema_definitions",
                  "type Query { a: Int }\nschema { query: Query }\nschema { query: Query }",
                  "There can be only one schema definition.", 3, 1},
        ErrorCase{"two_query_roots", "type Query { a: Int }\nschema { query: Query query: Query }",
                  "There can be only one query type in the schema.", 2, 30},
        ErrorCase{"unknown_root", "schema { query: Root }", "Unknown type \"Root\".", 1, 17},
        ErrorCase{"root_not_object", "scalar Root\nschema { query: Root }",
                  "The query root type \"Root\" must be an object type, but it is a scalar.", 2,
                  17},
        ErrorCase{"query_by_name_not_object", "enum Query { A }",
                  "The query root type \"Query\" must be an object type, but it is an enum.", 1,
                  6}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(LoadSchema, ErrorsNameTheirSourceForTheStartUpReport) {
  // Both sources define Query, and the error belongs to the later one, b.graphql, because sources
  // are loaded in the order given.
  LoadResult result = LoadSchemaWithPrelude({{"a.graphql", "type Query { a: Int }", false},
                                             {"b.graphql", "type Query { b: Int }", false}});
  ASSERT_FALSE(result);
  // The report has the form source:line:column: message; column 6 is where the second Query
  // begins.
  EXPECT_EQ(result.error.ToString(), "b.graphql:1:6: There can be only one type named \"Query\".");
  // Without the prelude a query root cannot get its introspection fields.
  LoadResult bare = LoadSchema({{"s.graphql", "scalar S\ntype Query { a: S }", false}});
  // The text declares its own scalar S because Int comes from the prelude and would be unknown
  // here. S lets the user's part resolve, so the load fails only on the added fields.
  ASSERT_FALSE(bare);
  // The added fields are parsed from a text of their own named "introspection fields", so 2:13 is
  // a place in that text and not in s.graphql.
  EXPECT_EQ(bare.error.ToString(), "introspection fields:2:13: Unknown type \"__Schema\".");
}

}  // namespace
}  // namespace orv::gql
