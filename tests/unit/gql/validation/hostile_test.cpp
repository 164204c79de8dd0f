// Deep and wide documents that a client may send to hurt the server: they
// finish, on a small stack, with the errors the rules give them. Their time
// is measured by bench/validate_bench.cpp, not here.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "validation_test_util.h"

namespace orv::gql::validation::testing {
namespace {

// Runs body on a thread with a stack of the given size: recursion that
// follows fragment spreads would overflow it at these depths.
void OnSmallStack(size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

constexpr size_t kSmallStack = size_t{1} << 20;

std::vector<ValidationError> ValidateOnSmallStack(const std::string& query,
                                                  const ValidationLimits& limits = {}) {
  ParseResult parsed = ParseQuery(query);
  EXPECT_TRUE(parsed) << parsed.error.message;
  std::vector<ValidationError> errors;
  if (!parsed) {
    return errors;
  }
  OnSmallStack(kSmallStack, [&] { errors = Validate(RealSchema(), *parsed.document, limits); });
  return errors;
}

std::string N(int i) {
  return std::to_string(i);
}

TEST(Hostile, CycleOfAThousandFragments) {
  std::string query = "{ ...F0 }\n";
  for (int i = 0; i < 1000; ++i) {
    query += "fragment F" + N(i) + " on Query { __typename ...F" + N((i + 1) % 1000) + " }\n";
  }
  auto errors = ValidateOnSmallStack(query);
  ASSERT_EQ(errors.size(), 1u) << Describe(errors);
  EXPECT_EQ(errors[0].rule, "NoFragmentCycles");
  EXPECT_TRUE(errors[0].message.starts_with(
      "Cannot spread fragment \"F0\" within itself via \"F1\", \"F2\", \"F3\""));
  EXPECT_TRUE(errors[0].message.ends_with(", \"F998\", \"F999\"."));
  // Located at the spread of F0 inside F999, on the last line.
  EXPECT_EQ(errors[0].locations, (std::vector<Position>{{1001, 40}}));
}

// Every fragment spreads the next one twice: following each spread anew
// would take 2^40 steps; each fragment is examined once instead.
TEST(Hostile, FragmentsSpreadingTheNextTwice) {
  std::string query = "{ ...F0 }\n";
  for (int i = 0; i < 40; ++i) {
    query += "fragment F" + N(i) + " on Query { ...F" + N(i + 1) + " a: __typename ...F" +
             N(i + 1) + " }\n";
  }
  query += "fragment F40 on Query { __typename }\n";
  EXPECT_EQ(Describe(ValidateOnSmallStack(query)), "");
}

TEST(Hostile, FiveThousandAliasesOfOneField) {
  std::string distinct = "{";
  std::string same = "{ human(id: 1) {";
  for (int i = 0; i < 5000; ++i) {
    distinct += " a" + N(i) + ": __typename";
    same += " x: id";
  }
  distinct += " }";
  same += " } }";
  EXPECT_EQ(ValidateOnSmallStack(distinct).size(), 0u);
  // Every pair under one response name is compared: 12.5 million pairs.
  EXPECT_EQ(ValidateOnSmallStack(same).size(), 0u);
}

TEST(Hostile, HundredLevelsOfNestedFragments) {
  std::string query = "{ human(id: 1) { ...F1 } }\n";
  for (int i = 1; i < 100; ++i) {
    query += "fragment F" + N(i) + " on Human { friends { ...F" + N(i + 1) + " } }\n";
  }
  query += "fragment F100 on Human { name }\n";
  EXPECT_EQ(Describe(ValidateOnSmallStack(query)), "");
}

// Two chains of fragments, compared level by level: the field merge follows
// them to the bottom, where they conflict.
TEST(Hostile, ParallelFragmentChainsCompareToTheBottom) {
  constexpr int kDepth = 1000;
  std::string query = "{ human(id: 1) { ...A1 ...B1 } }\n";
  for (int i = 1; i < kDepth; ++i) {
    query += "fragment A" + N(i) + " on Human { friends { ...A" + N(i + 1) + " } }\n";
    query += "fragment B" + N(i) + " on Human { friends { ...B" + N(i + 1) + " } }\n";
  }
  query += "fragment A" + N(kDepth) + " on Human { x: name }\n";
  query += "fragment B" + N(kDepth) + " on Human { x: id }\n";
  auto errors = ValidateOnSmallStack(query);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rule, "OverlappingFieldsCanBeMerged");
  // A1 and B1 hold the first pair of "friends"; each level below adds one.
  std::string expected = "Fields \"friends\" conflict because ";
  for (int i = 2; i < kDepth; ++i) {
    expected += "subfields \"friends\" conflict because ";
  }
  expected +=
      "subfields \"x\" conflict because \"name\" and \"id\" are different fields. Use "
      "different aliases on the fields to fetch both if this was intentional.";
  // Compared without printing: the text is some 37 kB.
  EXPECT_TRUE(errors[0].message == expected) << errors[0].message.size() << " bytes";
}

TEST(Hostile, DeepestValuesAndSelectionsTheParserAllows) {
  const std::string list = std::string(250, '[') + "1" + std::string(250, ']');
  auto errors = ValidateOnSmallStack("{ human(id: " + list + ") { id } }");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rule, "ValuesOfCorrectType");

  std::string selections;
  for (int i = 0; i < 250; ++i) {
    selections += "friends { ";
  }
  selections += "__typename";
  for (int i = 0; i < 250; ++i) {
    selections += " }";
  }
  EXPECT_EQ(Describe(ValidateOnSmallStack("{ human(id: 1) { " + selections + " } }")), "");
}

// Fragments side by side are compared pair by pair, each pair once: every
// fragment conflicts with the last one alone, whose alias it shares.
TEST(Hostile, SideBySideSpreadsCompareEachPairOnce) {
  constexpr int kFragments = 300;
  std::string query = "{";
  for (int i = 0; i < kFragments; ++i) {
    query += " ...F" + N(i);
  }
  query += " }\n";
  for (int i = 0; i + 1 < kFragments; ++i) {
    query += "fragment F" + N(i) + " on Query { x: __typename }\n";
  }
  query += "fragment F" + N(kFragments - 1) + " on Query { x: human(id: 1) { id } }\n";
  auto errors = ValidateOnSmallStack(query);
  ASSERT_EQ(errors.size(), size_t{kFragments - 1});
  for (const ValidationError& error : errors) {
    EXPECT_EQ(error.rule, "OverlappingFieldsCanBeMerged");
    EXPECT_EQ(error.message,
              "Fields \"x\" conflict because \"__typename\" and \"human\" are different fields. "
              "Use different aliases on the fields to fetch both if this was intentional.");
  }
}

// The memory that records compared fragment pairs counts as work: here a
// few steps of comparison make each pair's record as long as the fragments
// known, so the record, not the comparisons, reaches the limit.
TEST(Hostile, ComparedPairsCountAsWork) {
  constexpr int kFragments = 2000;
  std::string query = "{";
  // Every fragment known first, the last one Z; then each against Z.
  for (int i = 0; i < kFragments; ++i) {
    query += " a" + N(i) + ": human(id: 1) { ...F" + N(i) + " }";
  }
  query += " z: human(id: 1) { ...Z }";
  for (int i = 0; i < kFragments; ++i) {
    query += " b" + N(i) + ": human(id: 1) { ...F" + N(i) + " ...Z }";
  }
  query += " }\nfragment Z on Human { name }\n";
  for (int i = 0; i < kFragments; ++i) {
    query += "fragment F" + N(i) + " on Human { id }\n";
  }
  EXPECT_EQ(Describe(ValidateOnSmallStack(query)), "");
  ValidationLimits limits;
  limits.max_steps = 300'000;
  auto errors = ValidateOnSmallStack(query, limits);
  ASSERT_EQ(errors.size(), 1u) << Describe(errors);
  EXPECT_EQ(errors[0].rule, kWorkLimitRule);
}

TEST(Hostile, ErrorsStopAtTheLimit) {
  // 101 x 101 conflicting pairs, far more errors than allowed here.
  std::string query = "{ human(id: 1) {";
  for (int i = 0; i < 202; ++i) {
    query += i % 2 ? " x: id" : " x: name";
  }
  query += " } }";
  ValidationLimits limits;
  limits.max_errors = 100;
  auto errors = ValidateOnSmallStack(query, limits);
  ASSERT_EQ(errors.size(), 101u);
  EXPECT_EQ(errors[99].rule, "OverlappingFieldsCanBeMerged");
  EXPECT_EQ(errors[100].rule, kErrorLimitRule);
  EXPECT_EQ(errors[100].message,
            "Too many validation errors, error limit reached. Validation aborted.");
  EXPECT_TRUE(errors[100].locations.empty());

  // With the default limits the 10,201 conflicts stop at 10,000 as well.
  EXPECT_EQ(ValidateOnSmallStack(query).size(), 10'001u);
}

TEST(Hostile, SubConflictsStopAtTheLimit) {
  // One conflict holding 400 x 400 sub-conflicts.
  std::string a;
  std::string b;
  for (int i = 0; i < 400; ++i) {
    a += " x: id";
    b += " x: name";
  }
  auto errors = ValidateOnSmallStack("{ human(id: 1) {" + a + " } human(id: 1) {" + b + " } }");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().rule, kErrorLimitRule);
  size_t bytes = 0;
  for (const ValidationError& error : errors) {
    bytes += error.message.size();
  }
  EXPECT_LE(bytes, ValidationLimits{}.max_message_bytes);
}

// Field merging follows the spreads again for every pair of fields: work that
// grows with the cube of this document's length. It stops at the limit.
TEST(Hostile, WorkStopsAtTheLimit) {
  std::string query = "{ human(id: 1) { ...F0 } }\n";
  for (int i = 0; i < 200; ++i) {
    query += "fragment F" + N(i) + " on Human { friends { ...F" + N(i + 1) + " } friends { ...F" +
             N(i + 1) + " } ...F" + N(i + 1) + " }\n";
  }
  query += "fragment F200 on Human { name }\n";
  ValidationLimits limits;
  limits.max_steps = 1'000'000;
  auto errors = ValidateOnSmallStack(query, limits);
  ASSERT_EQ(errors.size(), 1u) << Describe(errors);
  EXPECT_EQ(errors[0].rule, kWorkLimitRule);
  EXPECT_EQ(errors[0].message,
            "Document is too complex to validate, work limit reached. Validation aborted.");
  EXPECT_TRUE(errors[0].locations.empty());
}

}  // namespace
}  // namespace orv::gql::validation::testing
