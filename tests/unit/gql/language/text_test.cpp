// Quoting and the value and type texts that messages show.
#include <gtest/gtest.h>

#include "gql/language/parser.h"
#include "gql/language/text.h"

namespace orv::gql {
namespace {

// Checks the three writers that turn data into message text: Quote on raw bytes, ValueText on
// parsed argument values and TypeText on variable types. The last two tests parse a query first
// and walk the document it yields, so a failed parse has to end the test before the document is
// used.
TEST(Quote, EscapesLikeTheMessagesExpect) {
  struct Case {
    // An owning string with its own length, because one case begins with a NUL byte that would end
    // a C string at once.
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\x00\\x01\\x1f\\x7f\""},
      {"é ü 😀 日本", "\"é ü 😀 日本\""},
      {"\xC2\x80 \xC2\xA0 \xC2\xAD \xE2\x80\xA8", "\"\\u0080 \\u00a0 \\u00ad \\u2028\""},
      {"\xF3\xA0\x80\x81", "\"\\U000e0001\""},
      {"\xff \xC3 \xED\xA0\x80", "\"\\xff \\xc3 \\xed\\xa0\\x80\""},
      {"/ ' `", "\"/ ' `\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.text), c.quoted) << c.quoted;
  }
}

TEST(ValueText, WritesValuesBackWithoutSpaces) {
  ParseResult result = ParseQuery(
      "query($v: Int = 1) { f(a: $v, b: -1.5e3, c: \"x\\\"y\\n\", d: \"\"\"blk\"\"\", e: true, "
      "g: null, h: RED, i: [1, [2, 3], {}], j: {k: $v, l: [\"m\"]}) }");
  ASSERT_TRUE(result) << result.error.message;
  const Field* f = result.document->Operations()[0]->selections[0]->As<Field>();
  std::vector<std::string> texts;
  // Arguments come in source order, which is what lines the texts up with the expected list; the
  // block string d comes back as a plain quoted "blk".
  for (const Argument* argument : f->arguments) {
    texts.push_back(ValueText(*argument->value));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"$v", "-1.5e3", "\"x\\\"y\\n\"", "\"blk\"", "true",
                                             "null", "RED", "[1,[2,3],{}]", "{k:$v,l:[\"m\"]}"}));
}

TEST(TypeText, MarksListsAndNonNull) {
  ParseResult result = ParseQuery("query($a: ID, $b: ID!, $c: [Human], $d: [[ID!]!]!) { a }");
  ASSERT_TRUE(result) << result.error.message;
  std::vector<std::string> texts;
  std::vector<std::string_view> named;
  for (const VariableDefinition* variable : result.document->Operations()[0]->variables) {
    texts.push_back(TypeText(*variable->type));
    // NamedType drops the list and non-null wrappers at any depth, so [[ID!]!]! gives ID.
    named.push_back(variable->type->NamedType());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"ID", "ID!", "[Human]", "[[ID!]!]!"}));
  EXPECT_EQ(named, (std::vector<std::string_view>{"ID", "ID", "Human", "ID"}));
}

}  // namespace
}  // namespace orv::gql
