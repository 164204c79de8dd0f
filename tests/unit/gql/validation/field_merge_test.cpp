// OverlappingFieldsCanBeMerged: the comparison order, the shared
// bookkeeping, the argument comparison, the type test and the reason texts.
#include <gtest/gtest.h>

#include "rich_schema.h"

namespace orv::gql::validation::testing {
namespace {

// Validates query texts and compares the errors of a single rule, with message and place, against
// a table. Each case chooses one of two schemas; the test runs the full validation on it, keeps
// the errors of kRule and brings both the found and the expected list into the same form with
// Describe. Conflict builds the expected messages from a response name and a reason, and the
// reason may itself contain the conflicts of subfields.
constexpr std::string_view kRule = "OverlappingFieldsCanBeMerged";

// Keeps the fixed wording in one place, so a case states only the name and the reason. The closing
// advice appears once per message: nested conflicts are written inside the reason without it.
std::string Conflict(std::string_view name, std::string_view reason) {
  return "Fields \"" + std::string(name) + "\" conflict because " + std::string(reason) +
         ". Use different aliases on the fields to fetch both if this was intentional.";
}

struct MergeCase {
  // Names the generated test, so it must be unique and consist of letters, digits and underscores.
  // Like query it is only a view, which is fine for the string literals of the table.
  std::string_view name;
  bool rich;  // against the richer schema instead of the server's
  std::string_view query;
  // An empty list is a real expectation: the query must give no error of this rule, though other
  // rules may still complain.
  std::vector<Expected> errors;
};

// GoogleTest finds this overload through the namespace of MergeCase and prints the name of a
// failing case instead of the bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* out) {
  *out << c.name;
}

class FieldMerge : public ::testing::TestWithParam<MergeCase> {};

// Only this rule's errors: other rules may fire on the same documents.
TEST_P(FieldMerge, ReportsConflicts) {
  const MergeCase& c = GetParam();
  const Schema& schema = c.rich ? RichSchema() : RealSchema();
  EXPECT_EQ(Describe(OfRule(ValidateText(schema, c.query), kRule)), Describe(c.errors));
}

// Errors are placed at the later field of the pair, at its alias if it has one: in "{ human(id:
// "1") { x: id x: name } }" the second x stands at column 26. When subfields conflict, the place
// is still the outer field, as in SubfieldsConflict, where column 28 is the second human. With
// fragments the place lies inside the fragment that holds the later field. Arguments are compared
// as written: in MissingArgumentDiffers one field passes false, which is the default of
// includeDeprecated, and still differs from the field that omits it.
const MergeCase kCases[] = {
    // The server's schema.
    {"AliasOfTwoFields",
     false,
     "{ human(id: \"1\") { x: id x: name } }",
     {{kRule, Conflict("x", "\"id\" and \"name\" are different fields"), 1, 26}}},
    {"DifferingArguments",
     false,
     "{ human(id: \"1\") { id } human(id: \"2\") { id } }",
     {{kRule, Conflict("human", "they have differing arguments"), 1, 25}}},
    {"SubfieldsConflict",
     false,
     "{ human(id: \"1\") { a: id } human(id: \"1\") { a: name } }",
     {{kRule,
       Conflict("human",
                "subfields \"a\" conflict because \"id\" and \"name\" are different fields"),
       1, 28}}},
    {"SameFieldTwice", false, "{ human(id: \"1\") { id } human(id: \"1\") { id } }", {}},
    {"StringAndIntArgumentsDiffer",
     false,
     "{ human(id: \"1\") { id } human(id: 1) { id } }",
     {{kRule, Conflict("human", "they have differing arguments"), 1, 25}}},
    {"VariablesCompareByName",
     false,
     "query ($a: ID!, $b: ID!) { human(id: $a) { id } human(id: $a) { id } "
     "h: human(id: $a) { id } h: human(id: $b) { id } }",
     {{kRule, Conflict("h", "they have differing arguments"), 1, 94}}},
    {"ListsAndObjectsCompareEqual",
     false,
     "{ __type(name: [\"a\"]) { name } __type(name: [\"b\", 1]) { name } "
     "t: __type(name: {a: 1}) { name } t: __type(name: {b: 2}) { name } }",
     {}},
    {"MissingArgumentDiffers",
     false,
     "{ __type(name: \"Human\") { f: fields { name } f: fields(includeDeprecated: false) { name } "
     "} }",
     {{kRule, Conflict("f", "they have differing arguments"), 1, 46}}},
    {"ResponseNameIsTheFirstAlias",
     false,
     "{ human(id: 1) { name: id name } }",
     {{kRule, Conflict("name", "\"id\" and \"name\" are different fields"), 1, 27}}},
    // A fragment that spreads itself is not compared with its own fields, so
    // its one conflict is found once.
    {"FragmentSpreadingItself",
     false,
     "{ human(id: 1) { ...F } }\nfragment F on Human { x: id x: name ...F }",
     {{kRule, Conflict("x", "\"id\" and \"name\" are different fields"), 2, 29}}},
    {"FieldAgainstFragment",
     false,
     "{ human(id: 1) { x: id ...F } } fragment F on Human { x: name }",
     {{kRule, Conflict("x", "\"id\" and \"name\" are different fields"), 1, 55}}},

    // Exclusive parents: different object types may use one name for different fields.
    {"ExclusiveDifferentFieldsSameType",
     true,
     "{ pet { ... on Dog { x: barkVolume } ... on Cat { x: meowVolume } } }",
     {}},
    {"ExclusiveConflictingLeafTypes",
     true,
     "{ pet { ... on Dog { x: nickname } ... on Cat { x: meowVolume } } }",
     {{kRule, Conflict("x", "they return conflicting types \"String\" and \"Int\""), 1, 49}}},
    {"NonNullAgainstNullable",
     true,
     "{ pet { ... on Dog { x: name } ... on Cat { x: tag } } }",
     {{kRule, Conflict("x", "they return conflicting types \"String!\" and \"String\""), 1, 45}}},
    {"ListAgainstScalar",
     true,
     "{ pet { ... on Dog { x: barkVolume } ... on Cat { x: lives } } }",
     {{kRule, Conflict("x", "they return conflicting types \"Int\" and \"[Int]\""), 1, 51}}},
    {"NonNullOfListsIgnored",
     true,
     "{ pet { ... on Dog { x: scores } ... on Cat { x: lives } } }",
     {}},
    {"TypenameIsNullableString",
     true,
     "{ pet { ... on Dog { t: __typename } ... on Cat { t: name } } }",
     {{kRule, Conflict("t", "they return conflicting types \"String\" and \"String!\""), 1, 51}}},
    {"InterfaceParentIsNotExclusive",
     true,
     "{ pet { name ... on Dog { name: nickname } } }",
     {{kRule, Conflict("name", "\"name\" and \"nickname\" are different fields"), 1, 27}}},
    {"SeveralSubConflictsJoined",
     true,
     "{ dog { x: name y: name } dog { x: nickname y: barkVolume } }",
     {{kRule,
       Conflict("dog",
                "subfields \"x\" conflict because \"name\" and \"nickname\" are different fields "
                "and subfields \"y\" conflict because \"name\" and \"barkVolume\" are different "
                "fields"),
       1, 27}}},
    {"NestedSubConflicts",
     true,
     "{ dog { friend { x: name } } dog { friend { x: nickname } } }",
     {{kRule,
       Conflict("dog",
                "subfields \"friend\" conflict because subfields \"x\" conflict because \"name\" "
                "and \"nickname\" are different fields"),
       1, 30}}},
    // The pair (A, B) is recorded for the whole validation: the second
    // operation does not report it again.
    {"FragmentPairComparedOnce",
     true,
     "query Q1 { dog { ...A ...B } } query Q2 { dog { ...A ...B } }\n"
     "fragment A on Dog { x: name }\n"
     "fragment B on Dog { x: nickname }",
     {{kRule, Conflict("x", "\"name\" and \"nickname\" are different fields"), 3, 21}}},
    // A pair first compared as exclusive is compared again without
    // exclusivity, and then conflicts.
    {"ExclusiveComparisonIsRedone",
     true,
     "{\n"
     "  pet {\n"
     "    ... on Dog { f: friend { ...A } }\n"
     "    ... on Cat { f: friend { ...B } }\n"
     "  }\n"
     "  dog { friend { ...A ...B } }\n"
     "}\n"
     "fragment A on Pet { x: name }\n"
     "fragment B on Pet { x: owner }",
     {{kRule, Conflict("x", "\"name\" and \"owner\" are different fields"), 9, 21}}},
    // Inline fragments are checked on their own, also inside fragment
    // definitions; fields' sub-selections only inside operations.
    {"InlineFragmentInsideFragmentDefinition",
     true,
     "{ dog { ...F } }\nfragment F on Dog { friend { ... on Dog { x: name x: tag } } }",
     {{kRule, Conflict("x", "\"name\" and \"tag\" are different fields"), 2, 51},
      {kRule, Conflict("x", "\"name\" and \"tag\" are different fields"), 2, 51},
      {kRule, Conflict("x", "\"name\" and \"tag\" are different fields"), 2, 51}}},
};

// The generator has to return a std::string, and the name in the case is a view, hence the
// explicit conversion. A new case needs only a new entry in kCases.
INSTANTIATE_TEST_SUITE_P(Cases, FieldMerge, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::gql::validation::testing
