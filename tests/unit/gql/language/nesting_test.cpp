// Deeply nested texts are refused with a parse error, never by running out of
// stack (run under AddressSanitizer).
#include <gtest/gtest.h>

#include <string>

#include "gql/language/parser.h"
#include "gql/language/parser_core.h"

namespace orv::gql {
namespace {

// The count must not be negative, as it is cast to size_t for the reservation.
std::string Repeat(std::string_view piece, int count) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// Spelled out in full, so a changed limit or wording in the parser has to be changed here too.
const std::string kTooDeep =
    "Document is nested too deeply: more than 256 levels of selection sets, lists, objects or list "
    "types.";

struct NestingCase {
  const char* name;
  std::string open;  // one level
  std::string prefix;
  std::string middle;
  std::string close;  // one level
  std::string suffix;
  // For example "{a(x:" opens one selection set, while "query($v:" opens nothing that counts.
  int outer_levels;  // levels the prefix opens itself
};

// With depth 2, selection_sets becomes "{a{a{a}}}": two levels from open plus one from the prefix.
std::string Build(const NestingCase& c, int depth) {
  return c.prefix + Repeat(c.open, depth) + c.middle + Repeat(c.close, depth) + c.suffix;
}

const NestingCase kCases[] = {
    {"selection_sets", "a{", "{", "a", "}", "}", 1},
    {"lists", "[", "{a(x:", "1", "]", ")}", 1},
    {"objects", "{a:", "{f(x:", "1", "}", ")}", 1},
    {"list_types", "[", "query($v:", "Int", "]", "){a}", 0},
    {"default_value_lists", "[", "query($v:Int=", "1", "]", "){a}", 0},
};

TEST(Nesting, HundredThousandLevelsGetAClearError) {
  for (const NestingCase& c : kCases) {
    std::string source = Build(c, 100'000);
    ParseResult result = ParseQuery(source);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error.message, kTooDeep) << c.name;
    // The sources have no line feeds, so the line is 1 wherever the parser gives up.
    EXPECT_EQ(result.error.position.line, 1u) << c.name;
  }
}

TEST(Nesting, TheLimitItselfParses) {
  for (const NestingCase& c : kCases) {
    // Levels opened by the prefix count towards the limit, so they are taken off to land on it
    // exactly.
    int inner = kMaxNestingDepth - c.outer_levels;
    EXPECT_TRUE(ParseQuery(Build(c, inner))) << c.name;
    ParseResult too_deep = ParseQuery(Build(c, inner + 1));
    ASSERT_FALSE(too_deep) << c.name;
    EXPECT_EQ(too_deep.error.message, kTooDeep) << c.name;
  }
}

// Which error comes first depends on the grammar: "{{" fails at the second brace, where a name is
// due, long before the depth matters. "{a{a" and "[[" as a value are valid at each step and run
// into the limit.
TEST(Nesting, UnbalancedOpenersFailEarly) {
  struct Case {
    std::string source;
    std::string message;
  } cases[] = {
      {Repeat("{", 100'000), "Expected Name, found {"},
      {Repeat("[", 100'000), "Unexpected ["},
      {"{a(x:" + Repeat("[", 100'000), kTooDeep},
      {"{a(x:" + Repeat("{", 100'000), "Expected Name, found {"},
      {Repeat("{a", 100'000), kTooDeep},
  };
  for (const Case& c : cases) {
    ParseResult result = ParseQuery(c.source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error.message, c.message);
  }
}

}  // namespace
}  // namespace orv::gql
