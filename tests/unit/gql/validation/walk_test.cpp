// What follows from the walk: fragments walked once per operation that
// reaches them and once per fragment definition, sub-selections before the
// field that holds them, argument values before directives, and the order of
// several errors in one document.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "gql/validation/registry.h"
#include "validation_test_util.h"

namespace orv::gql::validation::testing {
namespace {

class Walk : public ::testing::TestWithParam<Case> {};

TEST_P(Walk, ReportsInWalkOrder) {
  const Case& c = GetParam();
  EXPECT_EQ(Describe(ValidateText(RealSchema(), c.query)), Describe(c.errors));
}

constexpr std::string_view kDidYouMeanHuman =
    "Cannot query field \"humn\" on type \"Query\". Did you mean \"human\"?";

// Lines and columns count from 1: in "fragment F on Query { humn }" 22 characters stand before
// humn, hence column 23. The number of equal errors is the number of walks: one operation and the
// definition of F give 2, operations A and B and the definition give 3. Spreading F twice in one
// operation adds nothing. A misplaced directive differs from the other faults here: its row also
// has three walks of F, yet expects one error, while two separate occurrences give two.
const Case kCases[] = {
    {"FragmentFaultFromOperationAndDefinition",
     "{ ...F }\nfragment F on Query { humn }",
     {{"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 2, 23},
      {"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 2, 23}}},
    {"OncePerOperationEvenWhenSpreadTwice",
     "{ ...F ...F }\nfragment F on Query { humn }",
     {{"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 2, 23},
      {"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 2, 23}}},
    {"OncePerOperationThatReachesIt",
     "query A { ...F } query B { ...F }\nfragment F on Query { humn }",
     {{"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 2, 23},
      {"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 2, 23},
      {"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 2, 23}}},
    // G is reached by the operation, by F's definition and by its own.
    {"OncePerFragmentDefinitionThatReachesIt",
     "{ ...F }\nfragment F on Query { ...G }\nfragment G on Query { humn }",
     {{"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 3, 23},
      {"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 3, 23},
      {"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 3, 23}}},
    {"ValueAndSpreadFaultsRepeat",
     "{ ...F }\nfragment F on Query { human(id: true) { ...Missing } }",
     {{"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: true", 2,
       33},
      {"KnownFragmentNames", "Unknown fragment \"Missing\".", 2, 44},
      {"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: true", 2,
       33},
      {"KnownFragmentNames", "Unknown fragment \"Missing\".", 2, 44}}},
    {"UnknownDirectiveRepeats",
     "{ ...F }\nfragment F on Query { __typename @foo }",
     {{"KnownDirectives", "Unknown directive \"@foo\".", 2, 35},
      {"KnownDirectives", "Unknown directive \"@foo\".", 2, 35}}},
    {"MisplacedDirectiveOncePerOccurrence",
     "query A { ...F } query B { ...F }\n"
     "fragment F on Query { human(id: 1) @deprecated { id } }",
     {{"KnownDirectives", "Directive \"@deprecated\" may not be used on FIELD.", 2, 37}}},
    {"MisplacedDirectiveEachOccurrence",
     "{ a: __typename @deprecated b: __typename @deprecated }",
     {{"KnownDirectives", "Directive \"@deprecated\" may not be used on FIELD.", 1, 18},
      {"KnownDirectives", "Directive \"@deprecated\" may not be used on FIELD.", 1, 44}}},
    {"SubSelectionBeforeHoldingField",
     "{ human { nme } }",
     {{"FieldsOnCorrectType",
       "Cannot query field \"nme\" on type \"Human\". Did you mean \"name\"?", 1, 11},
      {"ProvidedRequiredArguments",
       "Field \"human\" argument \"id\" of type \"ID!\" is required, but it was not provided.", 1,
       3}}},
    {"ArgumentValueBeforeDirective",
     "{ human(id: true) @foo { id } }",
     {{"ValuesOfCorrectType", "ID cannot represent a non-string and non-integer value: true", 1,
       13},
      {"KnownDirectives", "Unknown directive \"@foo\".", 1, 20}}},
    {"SeveralErrorsInOneDocument",
     "query Q($v: Int, $u: ID) {\n"
     "  human(id: $v) @include(if: true) @include(if: false) {\n"
     "    nme\n"
     "    friends { name(x: 1) }\n"
     "  }\n"
     "}\n"
     "fragment Unused on Human { id }",
     {{"VariablesInAllowedPosition",
       "Variable \"$v\" of type \"Int\" used in position expecting type \"ID!\".", 2, 13},
      {"UniqueDirectivesPerLocation",
       "The directive \"@include\" can only be used once at this location.", 2, 37},
      {"FieldsOnCorrectType",
       "Cannot query field \"nme\" on type \"Human\". Did you mean \"name\"?", 3, 5},
      {"KnownArgumentNames", "Unknown argument \"x\" on field \"Human.name\".", 4, 15},
      {"NoUnusedVariables", "Variable \"$u\" is never used in operation \"Q\".", 1, 18},
      {"NoUnusedFragments", "Fragment \"Unused\" is never used.", 7, 1}}},
    // Operations are all walked before the fragment definitions, whatever the
    // order in the document.
    {"OperationsBeforeFragments",
     "fragment F on Query { humn }\n{ ...F zzz }",
     {{"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 1, 23},
      {"FieldsOnCorrectType", "Cannot query field \"zzz\" on type \"Query\".", 2, 8},
      {"FieldsOnCorrectType", std::string(kDidYouMeanHuman), 1, 23}}},
};

// The case name becomes part of the test name, so gtest needs it to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, Walk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalkPositions, CountCodePointsAndLineBreaks) {
  // Line 1 ends with CRLF (one break), line 2 with CR; the comment and the
  // string hold multi-byte characters, each one column.
  auto positioned = ValidateText(RealSchema(),
                                 "# \xC3\xA9t\xC3\xA9\r\n"
                                 "query Q { __typename }\r"
                                 "query Q { human(id: \"\xE2\x82\xAC\") { nme } }");
  EXPECT_EQ(Describe(positioned),
            "FieldsOnCorrectType @3:28 Cannot query field \"nme\" on type \"Human\". Did you mean "
            "\"name\"?\n"
            "UniqueOperationNames @3:1 There can be only one operation named \"Q\".\n");
}

// The whole list is compared, so adding, removing or moving a rule means changing it here too. The
// expected order is alphabetical.
TEST(Registry, TwentyFiveRulesInTableOrder) {
  std::vector<std::string_view> names;
  for (const Rule& rule : Rules()) {
    names.push_back(rule.name);
  }
  EXPECT_EQ(
      names,
      (std::vector<std::string_view>{
          "FieldsOnCorrectType",       "FragmentsOnCompositeTypes", "KnownArgumentNames",
          "KnownDirectives",           "KnownFragmentNames",        "KnownTypeNames",
          "LoneAnonymousOperation",    "NoFragmentCycles",          "NoUndefinedVariables",
          "NoUnusedFragments",         "NoUnusedVariables",         "OverlappingFieldsCanBeMerged",
          "PossibleFragmentSpreads",   "ProvidedRequiredArguments", "ScalarLeafs",
          "SingleFieldSubscriptions",  "UniqueArgumentNames",       "UniqueDirectivesPerLocation",
          "UniqueFragmentNames",       "UniqueInputFieldNames",     "UniqueOperationNames",
          "UniqueVariableNames",       "ValuesOfCorrectType",       "VariablesAreInputTypes",
          "VariablesInAllowedPosition"}));
}

// Counts the fields that one validation walks; reports the count so far
// with each operation.
struct FieldCount {
  explicit FieldCount(const RuleRun& rule) : reporter(rule.reporter) {}
  Reporter reporter;
  // Not reset between operations, so a later operation reports the fields of the earlier ones as
  // well as its own.
  int fields = 0;
};

// Both observers take the same FieldCount: the first raises the count, the second reads it. The
// total includes an operation's own fields only because the operation event arrives after the
// events of those fields.
const Rule kFieldCount = MakeRule<FieldCount>(
    "FieldCount", [](FieldCount& count, const FieldEvent&) { ++count.fields; },
    [](FieldCount& count, const OperationEvent& event) {
      count.reporter.Report(std::to_string(count.fields), event.operation.position);
    });

TEST(RuleTable, StateIsSharedByTheRulesObserversAndMadeForEachRun) {
  const Rule rules[] = {kFieldCount};
  ParseResult parsed = ParseQuery("{ human(id: 1) { id name } } query Q { __typename }");
  ASSERT_TRUE(parsed);
  // The first operation walks human, id and name and reports 3; the second adds __typename and
  // reports 4. Were the state kept from one run to the next, the second run would start at 4 and
  // report 7 and 8.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(Describe(ValidateWith(RealSchema(), *parsed.document, rules)),
              "FieldCount @1:1 3\nFieldCount @1:30 4\n");
  }
}

// Two unrelated state types, each built from a RuleRun as FieldCount is, so that the only thing
// wrong with the pair below is that they differ.
struct OneState {
  explicit OneState(const RuleRun&) {}
};
struct OtherState {
  explicit OtherState(const RuleRun&) {}
};

// Captureless lambdas with names, so that decltype can hand their types to MakesRule. They are
// never run.
constexpr auto kOnField = [](OneState&, const FieldEvent&) {};
constexpr auto kOnOperation = [](OtherState&, const OperationEvent&) {};

// Asks whether the call is well formed without making it. The answer can be false only if MakeRule
// rejects the observers in its signature or constraints; an error raised inside its body would
// stop the build instead of giving false.
template <class... Observers>
concept MakesRule = requires(Observers... observers) {
  MakeRule<OneState>("TwoStates", observers...);
};

// A rule keeps one kind of state: a second kind is refused when the rule is
// compiled.
static_assert(MakesRule<decltype(kOnField)>);
// kOnField passes alone with OneState, so what is refused here is the added observer, which takes
// an OtherState.
static_assert(!MakesRule<decltype(kOnField), decltype(kOnOperation)>);

TEST(Validate, RunsAreIndependentAndTheDocumentIsShared) {
  ParseResult parsed = ParseQuery(
      "query A { ...F } query B { ...F } fragment F on Query { human(id: 1) @deprecated { id } }");
  ASSERT_TRUE(parsed);
  // Rule state (the misplaced-directive set, the compared fragment pairs) is
  // made afresh for every validation.
  auto first = Validate(RealSchema(), *parsed.document);
  auto second = Validate(RealSchema(), *parsed.document);
  // F is walked three times, for A, for B and for its own definition, but its misplaced directive
  // is reported once. If the set that prevents the repeats outlived a validation, the second run
  // would find the directive already there and return no error.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 1u);

  // A cached document is validated by several requests at once.
  std::vector<std::vector<ValidationError>> results(4);
  std::vector<std::thread> threads;
  // Each thread writes to its own element of a vector sized beforehand, so the writes need no
  // lock. The vector must not grow while the threads run, since they hold references into it.
  for (auto& result : results) {
    threads.emplace_back([&] { result = Validate(RealSchema(), *parsed.document); });
  }
  // Joining makes the writes of the threads visible to the checks below, and destroying a
  // std::thread that is still joinable would end the program.
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const auto& result : results) {
    EXPECT_EQ(result, first);
  }
}

}  // namespace
}  // namespace orv::gql::validation::testing
