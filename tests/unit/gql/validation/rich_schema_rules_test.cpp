// The rules that need interfaces, unions, enums, input objects or a
// subscription root to fire, against a schema built here from SDL.
#include <gtest/gtest.h>

#include "rich_schema.h"

namespace orv::gql::validation::testing {
namespace {

// Checks validation errors that depend on abstract types, enum values, input objects and
// subscriptions, by running a table of queries against the schema from RichSchema(). Each row of
// kCases reaches ReportsExactly as its test parameter; the query is validated and the errors are
// compared, as text, with those in the row. The expectations thus rest on two things that must be
// changed together: the rows here and the SDL text in kRichSchema, whose type, field and enum
// value names appear in the messages and their suggestions. The fixture adds no state, and its
// name must differ from the other parameterized fixtures linked into the same test program.
class RichSchemaRules : public ::testing::TestWithParam<Case> {};

// One selection may break a rule in two ways, and the row then needs both entries. In
// SubscriptionFieldsThroughFragments the spread of F is followed first, so newPet is the first top
// level field and __typename the second; __typename is reported at 2:46 once as a field too many
// and once as an introspection field. Fields are not simply counted as written: petCount petCount
// passes, as both have one response name. In UndefinedSpreadEndsTheCollection only the unknown
// fragment is reported, although petCount and newPet follow it and would otherwise be one field
// too many.
TEST_P(RichSchemaRules, ReportsExactly) {
  // The reference stays valid for the whole test body, because gtest keeps the parameter until the
  // test has ended. The row is only read, so a case cannot alter what another one sees.
  const Case& c = GetParam();
  // RichSchema() builds its schema on the first call and keeps it in a static, so the cases run in
  // one process share one const schema and pay for loading it once. What passes depends on how a
  // value is written, so literals and variables need rows of their own: the literal RED is
  // accepted for colors, a list of Color!, but a variable of type Color! is refused there.
  // Likewise the bare 3000000000 passes for an Int, while the quoted "3000000000" gets the 32-bit
  // message and the quoted "12" the non-integer one.
  EXPECT_EQ(Describe(ValidateText(RichSchema(), c.query)), Describe(c.errors));
}

// Many rows follow from the shape of kRichSchema. Dog and Cat implement both Pet and Named, Bird
// only Named, so a Bird fragment can never match inside pet or catOrDog, while CatOrDog inside pet
// can. Asking Named for owner suggests Pet, Cat and Dog, the interface before the object types;
// Bird is left out as it has no owner. Giving Cat a barkVolume would thus change the message of
// FieldOfOneImplementation. Expected types are printed in full, so an enum item of a [Color!] list
// is reported against "Color!", with its mark, but the argument c against "Color".
const Case kCases[] = {
    {"ValidSpreadsBetweenAbstractTypes",
     "{ pet { ... on CatOrDog { __typename } } named { ... on Pet { name } }"
     " catOrDog { ... on Named { name } ... on Dog { barkVolume } } }",
     {}},
    {"ValidValues",
     "{ scalars(n: 3000000000, f: 1, s: \"x\", b: true, list: [1], strings: [\"a\"], nn: [1],"
     " date: {any: [thing]}, day: \"x\") color(c: RED) pets(colors: RED) { name } }",
     {}},
    {"RepeatableDirective", "{ dog @tagged(label: \"a\") @tagged(label: \"b\") { name } }", {}},

    // FieldsOnCorrectType on abstract types.
    {"FieldOfOneImplementation",
     "{ pet { barkVolume } }",
     {{"FieldsOnCorrectType",
       "Cannot query field \"barkVolume\" on type \"Pet\". Did you mean to use an inline "
       "fragment on \"Dog\"?",
       1, 9}}},
    {"InterfacesImplementedMostFirst",
     "{ named { owner } }",
     {{"FieldsOnCorrectType",
       "Cannot query field \"owner\" on type \"Named\". Did you mean to use an inline fragment "
       "on \"Pet\", \"Cat\", or \"Dog\"?",
       1, 11}}},
    {"UnionMembersAndTheirInterfaces",
     "{ catOrDog { name } }",
     {{"FieldsOnCorrectType",
       "Cannot query field \"name\" on type \"CatOrDog\". Did you mean to use an inline "
       "fragment on \"Named\", \"Pet\", \"Cat\", or \"Dog\"?",
       1, 14}}},
    {"UnionWithoutCandidates",
     "{ catOrDog { xyz } }",
     {{"FieldsOnCorrectType", "Cannot query field \"xyz\" on type \"CatOrDog\".", 1, 14}}},
    {"InterfaceFallsBackToFieldNames",
     "{ pet { nam } }",
     {{"FieldsOnCorrectType", "Cannot query field \"nam\" on type \"Pet\". Did you mean \"name\"?",
       1, 9}}},
    {"FieldOnEnum",
     "{ color { x } }",
     {{"FieldsOnCorrectType", "Cannot query field \"x\" on type \"Color\".", 1, 11},
      {"ScalarLeafs",
       "Field \"color\" must not have a selection since type \"Color\" has no subfields.", 1, 3}}},

    // FragmentsOnCompositeTypes
    {"InlineFragmentOnEnum",
     "{ ... on Color { __typename } }",
     {{"FragmentsOnCompositeTypes", "Fragment cannot condition on non composite type \"Color\".", 1,
       7}}},
    {"FragmentOnInputObject",
     "fragment F on Filter { __typename } { ...F }",
     {{"FragmentsOnCompositeTypes",
       "Fragment \"F\" cannot condition on non composite type \"Filter\".", 1, 1}}},

    // PossibleFragmentSpreads
    {"CatInsideDog",
     "{ dog { ... on Cat { name } } }",
     {{"PossibleFragmentSpreads",
       "Fragment cannot be spread here as objects of type \"Dog\" can never be of type \"Cat\".", 1,
       13}}},
    {"BirdInsidePet",
     "{ pet { ... on Bird { name } } }",
     {{"PossibleFragmentSpreads",
       "Fragment cannot be spread here as objects of type \"Pet\" can never be of type \"Bird\".",
       1, 13}}},
    {"BirdFragmentInsideUnion",
     "{ catOrDog { ...B } } fragment B on Bird { name }",
     {{"PossibleFragmentSpreads",
       "Fragment \"B\" cannot be spread here as objects of type \"CatOrDog\" can never be of "
       "type \"Bird\".",
       1, 17}}},

    // ScalarLeafs
    {"ListOfInterfacesWithoutSelection",
     "{ pets }",
     {{"ScalarLeafs",
       "Field \"pets\" of type \"[Pet]\" must have a selection of subfields. Did you mean \"pets "
       "{ ... }\"?",
       1, 3}}},
    {"UnionWithoutSelection",
     "{ catOrDog }",
     {{"ScalarLeafs",
       "Field \"catOrDog\" of type \"CatOrDog\" must have a selection of subfields. Did you mean "
       "\"catOrDog { ... }\"?",
       1, 3}}},

    // SingleFieldSubscriptions
    {"TwoSubscriptionFields",
     "subscription { newPet { name } petCount }",
     {{"SingleFieldSubscriptions", "Anonymous Subscription must select only one top level field.",
       1, 32}}},
    {"IntrospectionSubscriptionField",
     "subscription S { __typename }",
     {{"SingleFieldSubscriptions",
       "Subscription \"S\" must not select an introspection top level field.", 1, 18}}},
    {"SubscriptionFieldsThroughFragments",
     "subscription S { ...F petCount }\n"
     "fragment F on Subscription { newPet { name } __typename }",
     {{"SingleFieldSubscriptions", "Subscription \"S\" must select only one top level field.", 2,
       46},
      {"SingleFieldSubscriptions",
       "Subscription \"S\" must not select an introspection top level field.", 2, 46}}},
    {"SubscriptionFieldsThroughInlineFragment",
     "subscription { ... on Subscription { petCount } newPet { name } }",
     {{"SingleFieldSubscriptions", "Anonymous Subscription must select only one top level field.",
       1, 49}}},
    {"UndefinedSpreadEndsTheCollection",
     "subscription { ...Missing petCount newPet { name } }",
     {{"KnownFragmentNames", "Unknown fragment \"Missing\".", 1, 19}}},
    {"SameSubscriptionFieldTwice", "subscription { petCount petCount }", {}},

    // ValuesOfCorrectType: enums.
    {"UnknownEnumValue",
     "{ color(c: RE) }",
     {{"ValuesOfCorrectType",
       "Value \"RE\" does not exist in \"Color\" enum. Did you mean the enum value \"RED\"?", 1,
       12}}},
    {"StringForEnum",
     "{ color(c: \"RED\") }",
     {{"ValuesOfCorrectType",
       "Enum \"Color\" cannot represent non-enum value: \"RED\". Did you mean the enum value "
       "\"RED\"?",
       1, 13}}},
    {"StringForEnumSuggestsByDistance",
     "{ color(c: \"green\") }",
     {{"ValuesOfCorrectType",
       "Enum \"Color\" cannot represent non-enum value: \"green\". Did you mean the enum value "
       "\"GREEN\" or \"RED\"?",
       1, 13}}},
    {"IntegerForEnum",
     "{ color(c: 1) }",
     {{"ValuesOfCorrectType", "Enum \"Color\" cannot represent non-enum value: 1.", 1, 12}}},
    {"ObjectForEnum",
     "{ color(c: {x: 1}) }",
     {{"ValuesOfCorrectType", "Field \"x\" is not defined by type \"Color\".", 1, 13}}},

    // ValuesOfCorrectType: input objects.
    {"MissingRequiredInputField",
     "{ pets(filter: {size: 1}) { name } }",
     {{"ValuesOfCorrectType",
       "Field \"Filter.color\" of required type \"Color!\" was not provided.", 1, 16}}},
    {"UnknownInputField",
     "{ pets(filter: {color: RED, siz: 2}) { name } }",
     {{"ValuesOfCorrectType",
       "Field \"siz\" is not defined by type \"Filter\". Did you mean \"size\"?", 1, 29}}},
    {"NestedInputObject",
     "{ pets(filter: {color: RED, nested: {color: 1}}) { name } }",
     {{"ValuesOfCorrectType", "Enum \"Color!\" cannot represent non-enum value: 1.", 1, 45}}},
    {"NullInputField",
     "{ pets(filter: {color: null}) { name } }",
     {{"ValuesOfCorrectType", "Expected value of type \"Color!\", found null.", 1, 24}}},
    {"DefaultValueOfInputType",
     "query ($f: Filter = {size: 1}) { pets(filter: $f) { name } }",
     {{"ValuesOfCorrectType",
       "Field \"Filter.color\" of required type \"Color!\" was not provided.", 1, 21}}},
    {"DuplicateInputField",
     "{ pets(filter: {color: RED, color: BLUE}) { name } }",
     {{"UniqueInputFieldNames", "There can be only one input field named \"color\".", 1, 29}}},

    // ValuesOfCorrectType: list items are checked against the item type.
    {"ListItems",
     "{ pets(colors: [RED, PINK, null]) { name } }",
     {{"ValuesOfCorrectType", "Value \"PINK\" does not exist in \"Color!\" enum.", 1, 22},
      {"ValuesOfCorrectType", "Expected value of type \"Color!\", found null.", 1, 28}}},
    {"NullItemOfNonNullItems",
     "{ scalars(nn: [null]) }",
     {{"ValuesOfCorrectType", "Expected value of type \"Int!\", found null.", 1, 16}}},
    {"IntegerForStringItem",
     "{ scalars(strings: [1]) }",
     {{"ValuesOfCorrectType", "String cannot represent a non string value: 1", 1, 21}}},

    // ValuesOfCorrectType: the mismatch message follows the expected type's text.
    {"IntFromStringTooLarge",
     "{ scalars(n: \"3000000000\") }",
     {{"ValuesOfCorrectType",
       "Int cannot represent non 32-bit signed integer value: "
       "\"3000000000\"",
       1, 15}}},
    {"IntFromString",
     "{ scalars(n: \"12\") }",
     {{"ValuesOfCorrectType", "Int cannot represent non-integer value: \"12\"", 1, 15}}},
    {"IntFromFloat",
     "{ scalars(n: 1.5) }",
     {{"ValuesOfCorrectType", "Int cannot represent non-integer value: 1.5", 1, 14}}},
    {"IntBeyond64Bits",
     "{ scalars(n: 99999999999999999999) }",
     {{"ValuesOfCorrectType",
       "Int cannot represent non 32-bit signed integer value: 99999999999999999999", 1, 14}}},
    {"NegativeIntWithin64Bits", "{ scalars(n: -99999999999) }", {}},
    {"FloatFromBoolean",
     "{ scalars(f: true) }",
     {{"ValuesOfCorrectType", "Float cannot represent non numeric value: true", 1, 14}}},
    {"FloatBeyondDouble",
     "{ scalars(f: 1e400) }",
     {{"ValuesOfCorrectType", "Float cannot represent non numeric value: 1e400", 1, 14}}},
    {"FloatFromString",
     "{ scalars(f: \"1.5\") }",
     {{"ValuesOfCorrectType", "Float cannot represent non numeric value: \"1.5\"", 1, 15}}},
    {"StringFromInt",
     "{ scalars(s: 1) }",
     {{"ValuesOfCorrectType", "String cannot represent a non string value: 1", 1, 14}}},
    {"ListOfStringsFromBoolean",
     "{ scalars(strings: true) }",
     {{"ValuesOfCorrectType", "String cannot represent a non string value: true", 1, 20}}},
    {"ListOfIntsFromBoolean",
     "{ scalars(list: true) }",
     {{"ValuesOfCorrectType", "Expected value of type \"[Int]\", found true.", 1, 17}}},
    {"BooleanFromInt",
     "{ scalars(b: 1) }",
     {{"ValuesOfCorrectType", "Boolean cannot represent a non boolean value: 1", 1, 14}}},
    {"ObjectForScalar",
     "{ scalars(n: {a: 1, b: 2}) }",
     {{"ValuesOfCorrectType", "Field \"a\" is not defined by type \"Int\".", 1, 15},
      {"ValuesOfCorrectType", "Field \"b\" is not defined by type \"Int\".", 1, 21}}},
    {"EmptyObjectForScalar", "{ scalars(n: {}) }", {}},
    {"NullForNonNullCustomScalar",
     "query ($d: Date! = null) { scalars(day: $d) }",
     {{"ValuesOfCorrectType", "Expected value of type \"Date!\", found null.", 1, 20}}},

    // VariablesAreInputTypes
    {"OutputTypedVariables",
     "query ($f: Filter, $c: [Color!], $d: Date, $p: Pet, $u: CatOrDog) "
     "{ pets(filter: $f, colors: $c) { name } scalars(date: $d) }",
     {{"NoUnusedVariables", "Variable \"$p\" is never used.", 1, 44},
      {"NoUnusedVariables", "Variable \"$u\" is never used.", 1, 53},
      {"VariablesAreInputTypes", "Variable \"$p\" cannot be non-input type \"Pet\".", 1, 44},
      {"VariablesAreInputTypes", "Variable \"$u\" cannot be non-input type \"CatOrDog\".", 1, 53}}},

    // VariablesInAllowedPosition
    {"NullableVariableAsNonNullItem",
     "query ($c: Color) { pets(colors: [$c]) { name } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$c\" of type \"Color\" used in position expecting type \"Color!\".", 1, 35}}},
    {"NullableItemsForNonNullItems",
     "query ($cs: [Color]) { pets(colors: $cs) { name } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$cs\" of type \"[Color]\" used in position expecting type \"[Color!]\".", 1,
       37}}},
    {"StricterListFits", "query ($cs: [Color!]!) { pets(colors: $cs) { name } }", {}},
    {"SingleVariableForList",
     "query ($c: Color!) { pets(colors: $c) { name } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$c\" of type \"Color!\" used in position expecting type \"[Color!]\".", 1, 35}}},
    {"VariableInsideInputObject",
     "query ($col: Color) { pets(filter: {color: $col}) { name } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$col\" of type \"Color\" used in position expecting type \"Color!\".", 1, 44}}},
    {"DefaultValueRelaxesNonNull",
     "query ($col: Color = RED) { pets(filter: {color: $col}) { name } }",
     {}},
    {"NestedListForList",
     "query ($m: [[Int]]) { scalars(list: $m) }",
     {{"VariablesInAllowedPosition",
       "Variable \"$m\" of type \"[[Int]]\" used in position expecting type \"[Int]\".", 1, 37}}},

    // Directive arguments with a suggestion, and a default that makes one optional.
    {"UnknownDirectiveArgumentSuggested",
     "{ dog @tagged(labl: \"a\") { name } }",
     {{"KnownArgumentNames",
       "Unknown argument \"labl\" on directive \"@tagged\". Did you mean \"label\"?", 1, 8},
      {"ProvidedRequiredArguments",
       "Directive \"@tagged\" argument \"label\" of type \"String!\" is required, but it was not "
       "provided.",
       1, 8}}},
    {"DirectiveOnInlineFragment",
     "{ ... @tagged(label: \"x\") { dog { name } } ...F @tagged(label: \"y\") }"
     " fragment F on Query { cat { name } }",
     {{"KnownDirectives", "Directive \"@tagged\" may not be used on INLINE_FRAGMENT.", 1, 8}}},
};

// Turns the rows into tests titled like Cases/RichSchemaRules.ReportsExactly/CatInsideDog, so a
// failure names its row and a single case can be picked with a filter. Two rows of the same name
// would be rejected by gtest, as would a name with a space or a hyphen. The prefix Cases and the
// array name kCases can be used again in another test file: the unnamed namespace keeps the array
// private to this one, and the fixture's name sets the titles apart. The lambda returns a
// std::string because gtest asks a name generator for that type.
INSTANTIATE_TEST_SUITE_P(Cases, RichSchemaRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::gql::validation::testing
