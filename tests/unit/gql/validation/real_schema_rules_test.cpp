// The rules against the server's own schema: every case a client can meet,
// with exact messages, locations and order.
#include <gtest/gtest.h>

#include "validation_test_util.h"

namespace orv::gql::validation::testing {
namespace {

// Runs a table of GraphQL queries through validation and holds each one to the full list of errors
// expected of it. Every row of kCases becomes one test: INSTANTIATE_TEST_SUITE_P hands the row to
// the fixture, and ReportsExactly fetches it with GetParam, validates its query against
// RealSchema() and compares the outcome with the row's errors. The fixture has no members or
// set-up of its own, so rows share no state through it and can be run singly. A new case therefore
// needs only a new row, while a change to a message, a location or the number of errors must be
// carried into the rows it touches.
class RealSchemaRules : public ::testing::TestWithParam<Case> {};

// A row has to list all errors of its query, not just those of the rule it is grouped under. In
// UnknownFieldArgument the one slip "idd" is an unknown argument and also leaves the required "id"
// missing, so two rules report at 1:3. The order is not that of the columns:
// FieldOnScalarHasNoSuggestion has FieldsOnCorrectType at column 27 before ScalarLeafs at column
// 20. Equal errors are not merged either: ListWithHugeItemForId lists the same message and
// location twice. Copy the order that validation gives when adding a row, rather than sorting the
// entries.
TEST_P(RealSchemaRules, ReportsExactly) {
  // GetParam gives a reference to the row that gtest holds for the running test, so nothing is
  // copied here. The body uses only the query and the errors; the name serves the test's title
  // alone, and renaming a row changes no check.
  const Case& c = GetParam();
  // Both lists pass through the same Describe, so two texts are compared and a failure prints them
  // both. A row with {} expects the text of an empty list, so an unexpected error fails a valid
  // document too. Several rows come in pairs that mark a rule's edge: 3000000000 passes as an ID
  // although it exceeds 32 bits, but 99999999999999999999, beyond 64 bits, does not; an empty
  // object passes, but {a: 1, a: 2} gets an error for each field; a default of "1" lets a variable
  // of type ID fill ID!, but a default of null does not.
  EXPECT_EQ(Describe(ValidateText(RealSchema(), c.query)), Describe(c.errors));
}

// A row holds a name, a query and its errors; an error holds rule, message, line and column, the
// last two counted from 1. In { human(id: 1) { nme } } the word nme starts at column 18, hence 1,
// 18. An escaped quote in the C++ text is one column of the query, and \n starts its next line.
// The position is often not the faulty word: an unknown argument is placed at its field or
// directive, an unknown variable type at the variable's $, a directive at its name after the @, a
// spread at the name after the dots, an inline fragment at its "on".
const Case kCases[] = {
    // Valid documents.
    {"HumanWithFriends", "{ human(id: \"pelvar\") { id name friends { name } } }", {}},
    {"Introspection", "{ __schema { types { name } } __type(name: \"Human\") { name } }", {}},
    {"TypenameAnywhere", "{ __typename human(id: 1) { __typename } }", {}},
    {"VariableDeclaredNonNull", "query Q($id: ID!) { human(id: $id) { id } }", {}},
    {"VariableWithDefault", "query Q($id: ID = \"1\") { human(id: $id) { id } }", {}},
    {"IntegerForId", "{ human(id: 7) { id } }", {}},
    {"IntegerBeyond32BitsForId", "{ human(id: 3000000000) { id } }", {}},
    {"EmptyObjectForId", "{ human(id: {}) { id } }", {}},
    {"SkipAndInclude", "{ human(id: 1) @skip(if: false) @include(if: true) { id } }", {}},
    {"FragmentUsed", "{ ...F } fragment F on Query { __typename }", {}},
    {"VariableUsedInFragment",
     "query Q($id: ID!) { ...F } fragment F on Query { human(id: $id) { id } }",
     {}},
    // Operations of root types the schema lacks have no parent type; every field passes.
    {"MutationPasses", "mutation { anything(x: 1) { at all } }", {}},
    {"SubscriptionPasses", "subscription S { a b }", {}},

    // FieldsOnCorrectType
    {"UnknownRootField",
     "{ humn }",
     {{"FieldsOnCorrectType",
       "Cannot query field \"humn\" on type \"Query\". Did you mean \"human\"?", 1, 3}}},
    {"UnknownHumanField",
     "{ human(id: 1) { nme } }",
     {{"FieldsOnCorrectType",
       "Cannot query field \"nme\" on type \"Human\". Did you mean \"name\"?", 1, 18}}},
    {"UnknownFieldNoSuggestion",
     "{ zzzzzz }",
     {{"FieldsOnCorrectType", "Cannot query field \"zzzzzz\" on type \"Query\".", 1, 3}}},
    {"FieldOnScalarHasNoSuggestion",
     "{ human(id: \"1\") { name { x } } }",
     {{"FieldsOnCorrectType", "Cannot query field \"x\" on type \"String\".", 1, 27},
      {"ScalarLeafs",
       "Field \"name\" must not have a selection since type \"String\" has no subfields.", 1, 20}}},

    // FragmentsOnCompositeTypes
    {"InlineFragmentOnScalar",
     "{ ... on String { __typename } }",
     {{"FragmentsOnCompositeTypes", "Fragment cannot condition on non composite type \"String\".",
       1, 7}}},
    {"FragmentOnScalar",
     "{ ...F } fragment F on Boolean { __typename }",
     {{"FragmentsOnCompositeTypes",
       "Fragment \"F\" cannot condition on non composite type \"Boolean\".", 1, 10}}},

    // KnownArgumentNames
    {"UnknownFieldArgument",
     "{ human(idd: \"1\") { id } }",
     {{"KnownArgumentNames",
       "Unknown argument \"idd\" on field \"Query.human\". Did you mean \"id\"?", 1, 3},
      {"ProvidedRequiredArguments",
       "Field \"human\" argument \"id\" of type \"ID!\" is required, but it was not provided.", 1,
       3}}},
    {"UnknownArgumentOnFieldWithoutArguments",
     "{ human(id: 1) { name(x: 1) } }",
     {{"KnownArgumentNames", "Unknown argument \"x\" on field \"Human.name\".", 1, 18}}},
    {"UnknownDirectiveArgument",
     "{ __typename @skip(if: true, iff: false) }",
     {{"KnownArgumentNames",
       "Unknown argument \"iff\" on directive \"@skip\". Did you mean \"if\"?", 1, 15}}},

    // KnownDirectives
    {"UnknownDirective",
     "{ __typename @foo }",
     {{"KnownDirectives", "Unknown directive \"@foo\".", 1, 15}}},
    {"IncludeOnQuery",
     "query @include(if: true) { __typename }",
     {{"KnownDirectives", "Directive \"@include\" may not be used on QUERY.", 1, 8}}},
    {"DeprecatedOnField",
     "{ human(id: \"1\") @deprecated { id } }",
     {{"KnownDirectives", "Directive \"@deprecated\" may not be used on FIELD.", 1, 19}}},
    {"SkipOnFragmentDefinitionAndVariable",
     "query Q($v: Boolean! @skip(if: true)) { ...F @skip(if: $v) }\n"
     "fragment F on Query @skip(if: true) { __typename }",
     {{"KnownDirectives", "Directive \"@skip\" may not be used on VARIABLE_DEFINITION.", 1, 23},
      {"KnownDirectives", "Directive \"@skip\" may not be used on FRAGMENT_DEFINITION.", 2, 22}}},

    // KnownFragmentNames
    {"UnknownFragment",
     "{ ...Missing }",
     {{"KnownFragmentNames", "Unknown fragment \"Missing\".", 1, 6}}},

    // KnownTypeNames
    {"UnknownVariableType",
     "query ($x: Foo) { __typename }",
     {{"KnownTypeNames", "Unknown type \"Foo\".", 1, 8},
      {"NoUnusedVariables", "Variable \"$x\" is never used.", 1, 8}}},
    {"UnknownInlineFragmentType",
     "{ ... on Humn { __typename } }",
     {{"KnownTypeNames", "Unknown type \"Humn\".", 1, 7}}},
    {"UnknownFragmentTypeIsSuggested",
     "{ ...F } fragment F on Humn { id }",
     {{"KnownTypeNames", "Unknown type \"Humn\". Did you mean \"Human\"?", 1, 10}}},

    // LoneAnonymousOperation and UniqueOperationNames
    {"TwoAnonymousOperations",
     "{ __typename } { __typename }",
     {{"LoneAnonymousOperation", "This anonymous operation must be the only defined operation.", 1,
       1},
      {"LoneAnonymousOperation", "This anonymous operation must be the only defined operation.", 1,
       16}}},
    {"AnonymousBesideNamed",
     "{ __typename } query Q { __typename }",
     {{"LoneAnonymousOperation", "This anonymous operation must be the only defined operation.", 1,
       1}}},
    {"DuplicateOperationNames",
     "query Q { __typename } query Q { __typename } query Q { __typename }",
     {{"UniqueOperationNames", "There can be only one operation named \"Q\".", 1, 24},
      {"UniqueOperationNames", "There can be only one operation named \"Q\".", 1, 47}}},

    // NoFragmentCycles
    {"FragmentSpreadsItself",
     "{ ...A } fragment A on Query { ...A }",
     {{"NoFragmentCycles", "Cannot spread fragment \"A\" within itself.", 1, 35}}},
    {"CycleThroughSecondFragment",
     "{ ...A }\nfragment A on Query { ...B }\nfragment B on Query { ...A }",
     {{"NoFragmentCycles", "Cannot spread fragment \"A\" within itself via \"B\".", 3, 26}}},
    {"CycleThroughTwoMore",
     "{ ...A }\nfragment A on Query { ...B }\nfragment B on Query { ...C }\n"
     "fragment C on Query { human(id: 1) { id } ...A }",
     {{"NoFragmentCycles", "Cannot spread fragment \"A\" within itself via \"B\", \"C\".", 4, 46}}},
    {"CycleBelowTheFirstFragment",
     "{ ...A }\nfragment A on Query { ...B }\nfragment B on Query { ...B }",
     {{"NoFragmentCycles", "Cannot spread fragment \"B\" within itself.", 3, 26}}},

    // A cycle reached from two fragments is reported once: each fragment is
    // examined once per validation.
    {"CycleReachedTwice",
     "{ ...A ...B }\nfragment A on Query { ...C }\nfragment B on Query { ...C }\n"
     "fragment C on Query { ...C }",
     {{"NoFragmentCycles", "Cannot spread fragment \"C\" within itself.", 4, 26}}},

    // NoUndefinedVariables
    {"UndefinedInAnonymousOperation",
     "{ human(id: $x) { id } }",
     {{"NoUndefinedVariables", "Variable \"$x\" is not defined.", 1, 13}}},
    {"UndefinedInNamedOperation",
     "query Q { human(id: $x) { id } }",
     {{"NoUndefinedVariables", "Variable \"$x\" is not defined by operation \"Q\".", 1, 21}}},
    {"UndefinedInFragmentOncePerOperation",
     "query Q { ...F } fragment F on Query { human(id: $id) { id } }",
     {{"NoUndefinedVariables", "Variable \"$id\" is not defined by operation \"Q\".", 1, 50}}},

    // NoUnusedFragments
    {"UnusedFragment",
     "{ __typename } fragment F on Query { __typename }",
     {{"NoUnusedFragments", "Fragment \"F\" is never used.", 1, 16}}},
    {"FragmentOnlyReachedFromUnusedFragment",
     "{ __typename }\nfragment F on Query { ...G }\nfragment G on Query { __typename }",
     {{"NoUnusedFragments", "Fragment \"F\" is never used.", 2, 1},
      {"NoUnusedFragments", "Fragment \"G\" is never used.", 3, 1}}},

    // NoUnusedVariables
    {"UnusedVariableInNamedOperation",
     "query Q($a: ID, $b: ID) { human(id: $b) { id } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$b\" of type \"ID\" used in position expecting type \"ID!\".", 1, 37},
      {"NoUnusedVariables", "Variable \"$a\" is never used in operation \"Q\".", 1, 9}}},

    // PossibleFragmentSpreads
    {"InlineHumanOnQuery",
     "{ ... on Human { id } }",
     {{"PossibleFragmentSpreads",
       "Fragment cannot be spread here as objects of type \"Query\" can never be of type "
       "\"Human\".",
       1, 7}}},
    {"HumanFragmentOnQuery",
     "{ ...H } fragment H on Human { id }",
     {{"PossibleFragmentSpreads",
       "Fragment \"H\" cannot be spread here as objects of type \"Query\" can never be of type "
       "\"Human\".",
       1, 6}}},

    // ProvidedRequiredArguments
    {"MissingId",
     "{ human { id } }",
     {{"ProvidedRequiredArguments",
       "Field \"human\" argument \"id\" of type \"ID!\" is required, but it was not provided.", 1,
       3}}},
    {"NullCountsAsProvided",
     "{ __type(name: null) { name } }",
     {{"ValuesOfCorrectType", "Expected value of type \"String!\", found null.", 1, 16}}},
    {"MissingDirectiveArgument",
     "{ human(id: \"1\") @include { id } }",
     {{"ProvidedRequiredArguments",
       "Directive \"@include\" argument \"if\" of type \"Boolean!\" is required, but it was not "
       "provided.",
       1, 19}}},

    // ScalarLeafs
    {"ObjectWithoutSelection",
     "{ human(id: \"1\") }",
     {{"ScalarLeafs",
       "Field \"human\" of type \"Human\" must have a selection of subfields. Did you mean "
       "\"human { ... }\"?",
       1, 3}}},
    {"ListWithoutSelection",
     "{ human(id: 1) { friends } }",
     {{"ScalarLeafs",
       "Field \"friends\" of type \"[Human]!\" must have a selection of subfields. Did you mean "
       "\"friends { ... }\"?",
       1, 18}}},
    {"ScalarWithSelection",
     "{ human(id: 1) { id { __typename } } }",
     {{"ScalarLeafs", "Field \"id\" must not have a selection since type \"ID\" has no subfields.",
       1, 18}}},

    // UniqueArgumentNames: the second of a name, not the third.
    {"DuplicateArguments",
     "{ human(id: \"1\", id: \"2\", id: \"3\") { id } }",
     {{"UniqueArgumentNames", "There can be only one argument named \"id\".", 1, 18}}},
    {"DuplicateDirectiveArguments",
     "{ __typename @skip(if: true, if: false) }",
     {{"UniqueArgumentNames", "There can be only one argument named \"if\".", 1, 30}}},

    // UniqueDirectivesPerLocation: every repetition.
    {"RepeatedDirective",
     "{ __typename @skip(if: true) @skip(if: false) @skip(if: true) }",
     {{"UniqueDirectivesPerLocation",
       "The directive \"@skip\" can only be used once at this location.", 1, 31},
      {"UniqueDirectivesPerLocation",
       "The directive \"@skip\" can only be used once at this location.", 1, 48}}},
    {"RepeatedUnknownDirective",
     "{ __typename @a @a }",
     {{"KnownDirectives", "Unknown directive \"@a\".", 1, 15},
      {"KnownDirectives", "Unknown directive \"@a\".", 1, 18},
      {"UniqueDirectivesPerLocation",
       "The directive \"@a\" can only be used once at this location.", 1, 18}}},

    // UniqueFragmentNames
    {"DuplicateFragments",
     "{ ...F } fragment F on Query { __typename } fragment F on Query { __typename }",
     {{"UniqueFragmentNames", "There can be only one fragment named \"F\".", 1, 45}}},

    // UniqueInputFieldNames, with the fields a scalar does not define.
    {"DuplicateInputFields",
     "{ human(id: {a: 1, a: 2}) { id } }",
     {{"UniqueInputFieldNames", "There can be only one input field named \"a\".", 1, 20},
      {"ValuesOfCorrectType", "Field \"a\" is not defined by type \"ID\".", 1, 14},
      {"ValuesOfCorrectType", "Field \"a\" is not defined by type \"ID\".", 1, 20}}},

    // UniqueVariableNames: the duplicates are never linked, so they are unused too.
    {"DuplicateVariables",
     "query Q($a: ID!, $a: ID!, $a: ID!) { human(id: $a) { id } }",
     {{"NoUnusedVariables", "Variable \"$a\" is never used in operation \"Q\".", 1, 18},
      {"NoUnusedVariables", "Variable \"$a\" is never used in operation \"Q\".", 1, 27},
      {"UniqueVariableNames", "There can be only one variable named \"$a\".", 1, 18}}},

    // ValuesOfCorrectType
    {"BooleanForId",
     "{ human(id: true) { id } }",
     {{"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: true", 1,
       13}}},
    {"ListForId",
     "{ human(id: [1,2]) { id } }",
     {{"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: [1,2]", 1,
       13}}},
    {"FloatForId",
     "{ human(id: 1.5) { id } }",
     {{"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: 1.5", 1,
       13}}},
    {"EnumForId",
     "{ human(id: PELVAR) { id } }",
     {{"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: PELVAR", 1,
       13}}},
    {"IntegerBeyond64BitsForId",
     "{ human(id: 99999999999999999999) { id } }",
     {{"ValuesOfCorrectType",
       "ID cannot represent a non-string and non-integer value: 99999999999999999999", 1, 13}}},
    {"ListWithHugeItemForId",
     "{ human(id: [99999999999999999999]) { id } }",
     {{"ValuesOfCorrectType",
       "ID cannot represent a non-string and non-integer value: [99999999999999999999]", 1, 13},
      {"ValuesOfCorrectType",
       "ID cannot represent a non-string and non-integer value: [99999999999999999999]", 1, 13}}},
    {"NullForId",
     "{ human(id: null) { id } }",
     {{"ValuesOfCorrectType", "Expected value of type \"ID!\", found null.", 1, 13}}},
    {"IntegerForString",
     "{ __type(name: 1) { name } }",
     {{"ValuesOfCorrectType", "String cannot represent a non string value: 1", 1, 16}}},
    {"ListOfStringsForString",
     "{ __type(name: [\"a\", \"b\\\"c\"]) { name } }",
     {{"ValuesOfCorrectType", "String cannot represent a non string value: [\"a\",\"b\\\"c\"]", 1,
       16}}},
    {"ObjectForString",
     "{ __type(name: {nam: 1}) { name } }",
     {{"ValuesOfCorrectType", "Field \"nam\" is not defined by type \"String\".", 1, 17}}},
    {"StringForBoolean",
     "{ __typename @skip(if: \"yes\") }",
     // A string is located just after its opening quote.
     {{"ValuesOfCorrectType", "Boolean cannot represent a non boolean value: \"yes\"", 1, 25}}},
    {"EnumForBoolean",
     "{ __typename @skip(if: TRUE) }",
     {{"ValuesOfCorrectType", "Boolean cannot represent a non boolean value: TRUE", 1, 24}}},
    {"DefaultValueChecked",
     "query ($id: ID! = true) { human(id: $id) { id } }",
     {{"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: true", 1,
       19}}},
    {"BlockStringIsAString", "{ __type(name: \"\"\"Human\"\"\") { name } }", {}},
    {"IncludeDeprecatedTakesBoolean",
     "{ __type(name: \"Human\") { fields(includeDeprecated: 1) { name } } }",
     {{"ValuesOfCorrectType", "Boolean cannot represent a non boolean value: 1", 1, 53}}},

    // VariablesAreInputTypes
    {"ObjectTypedVariable",
     "query ($h: Human) { human(id: $h) { id } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$h\" of type \"Human\" used in position expecting type \"ID!\".", 1, 31},
      {"VariablesAreInputTypes", "Variable \"$h\" cannot be non-input type \"Human\".", 1, 8}}},
    {"ListOfObjectsVariable",
     "query ($h: [Human!]) { __typename }",
     {{"NoUnusedVariables", "Variable \"$h\" is never used.", 1, 8},
      {"VariablesAreInputTypes", "Variable \"$h\" cannot be non-input type \"[Human!]\".", 1, 8}}},

    // VariablesInAllowedPosition
    {"NullableVariableForNonNullArgument",
     "query Q($id: ID) { human(id: $id) { id } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$id\" of type \"ID\" used in position expecting type \"ID!\".", 1, 30}}},
    {"NullDefaultDoesNotRelax",
     "query Q($id: ID = null) { human(id: $id) { id } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$id\" of type \"ID\" used in position expecting type \"ID!\".", 1, 37}}},
    {"WrongNamedType",
     "query Q($id: String!) { human(id: $id) { id } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$id\" of type \"String!\" used in position expecting type \"ID!\".", 1, 35}}},
    {"ListVariableForScalar",
     "query Q($id: [ID!]!) { human(id: $id) { id } }",
     {{"VariablesInAllowedPosition",
       "Variable \"$id\" of type \"[ID!]!\" used in position expecting type \"ID!\".", 1, 34}}},
};

// Without this line ReportsExactly would have no rows to run on. ValuesIn takes the rows from the
// array, so its length is not written down anywhere and a row added to kCases is picked up by
// itself. The lambda replaces gtest's running numbers with the row's name, which gives titles such
// as Cases/RealSchemaRules.ReportsExactly/MissingId that can be used in a filter and stay the same
// when rows are inserted. Names must therefore be unique within this table and hold only letters,
// digits and underscores, since gtest refuses others when it registers the tests.
INSTANTIATE_TEST_SUITE_P(Cases, RealSchemaRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::gql::validation::testing
