// Suggestion lists: distance, threshold, order and the joined forms.
#include "gql/validation/suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orv::gql::validation {
namespace {

using Names = std::vector<std::string_view>;

TEST(SuggestionDistance, EqualCaseOnlyAndEditsOverCodePoints) {
  EXPECT_EQ(SuggestionDistance("human", "human"), 0u);
  EXPECT_EQ(SuggestionDistance("HUMAN", "human"), 1u);
  EXPECT_EQ(SuggestionDistance("humn", "human"), 1u);
  EXPECT_EQ(SuggestionDistance("Humn", "human"), 1u);  // lower-cased before editing
  EXPECT_EQ(SuggestionDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(SuggestionDistance("", "abc"), 3u);
  // One non-ASCII character is one edit, not two bytes; case folds beyond ASCII.
  EXPECT_EQ(SuggestionDistance("caf\xC3\xA9", "cafe"), 1u);
  EXPECT_EQ(SuggestionDistance("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"), 1u);
}

TEST(SuggestionList, ThresholdIsFortyPercentOfTheBytesPlusOne) {
  // "ab": 2 bytes, threshold 1.
  EXPECT_EQ(SuggestionList("ab", Names{"abc", "abcd", "xb"}), (Names{"abc", "xb"}));
  // 5 bytes, threshold 3.
  EXPECT_EQ(SuggestionList("abcde", Names{"abcdefgh", "abcdefghi"}), (Names{"abcdefgh"}));
  // An empty text still has threshold 1.
  EXPECT_EQ(SuggestionList("", Names{"a", "ab"}), (Names{"a"}));
  // A two-byte character counts two bytes for the threshold: 2 bytes, 1 edit allowed.
  EXPECT_EQ(SuggestionList("\xC3\xA9", Names{"e", "ab"}), (Names{"e"}));
}

TEST(SuggestionList, ByDistanceThenInTheGivenOrder) {
  EXPECT_EQ(SuggestionList("name", Names{"names", "nam", "NAME", "game", "name"}),
            (Names{"name", "names", "nam", "NAME", "game"}));
}

TEST(OrList, JoinsAtMostFive) {
  EXPECT_EQ(OrList(Names{}, true), "");
  EXPECT_EQ(OrList(Names{"a"}, true), "\"a\"");
  EXPECT_EQ(OrList(Names{"a", "b"}, true), "\"a\" or \"b\"");
  EXPECT_EQ(OrList(Names{"a", "b", "c"}, true), "\"a\", \"b\", or \"c\"");
  EXPECT_EQ(OrList(Names{"a", "b", "c", "d", "e", "f", "g"}, false), "a, b, c, d, or e");
}

TEST(Suggestion, AppendsOnlyWhenSomethingPasses) {
  std::string message = "Cannot query field \"humn\" on type \"Query\".";
  Suggest("Did you mean", "humn", Names{"human", "__schema", "__type"}).AppendTo(message);
  EXPECT_EQ(message, "Cannot query field \"humn\" on type \"Query\". Did you mean \"human\"?");

  std::string unchanged = "x.";
  Suggest("Did you mean", "zzzzzz", Names{"human"}).AppendTo(unchanged);
  EXPECT_EQ(unchanged, "x.");
}

TEST(SuggestionList, LongTypedTextStaysCheap) {
  // Candidates far shorter than the text are dismissed by length alone.
  std::string typed(1 << 20, 'x');
  EXPECT_TRUE(SuggestionList(typed, Names{"human", "id"}).empty());
}

}  // namespace
}  // namespace orv::gql::validation
