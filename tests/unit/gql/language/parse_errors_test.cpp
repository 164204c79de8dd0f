// The one error of a text that does not parse: message and location.
#include <gtest/gtest.h>

#include <string>

#include "gql/language/parser.h"

namespace orv::gql {
namespace {

struct ErrorCase {
  const char* name;
  // A std::string rather than a char pointer, so that a text can hold a zero byte. The case
  // control_character_in_block_string passes its length of 18 for this reason; without it the text
  // would end at the zero, after 11 characters.
  std::string source;
  std::string message;
  // Line and column count from 1.
  uint32_t line;
  // Counts characters, not bytes: an emoji of four bytes moves the column by one.
  uint32_t column;
};

// GoogleTest finds this through the namespace of ErrorCase, so it has to stay beside the struct.
// Without it a failure would print the raw bytes of the parameter.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

// Has no state of its own and only ties the parameter type to the test body, which runs for both
// the Lexer and the Parser cases.
class ParseErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, ReportsMessageAndLocation) {
  const ErrorCase& c = GetParam();
  ParseResult result = ParseQuery(c.source);
  // Stops here if the text parsed, since message and position mean something only after a failure.
  ASSERT_FALSE(result) << "parsed: " << c.source;
  EXPECT_EQ(result.error.message, c.message);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. The line and column actually found are streamed out for a readable failure.
  EXPECT_EQ(result.error.position, (Position{c.line, c.column}))
      << result.error.position.line << ":" << result.error.position.column;
}

// Becomes the last part of the test's name, as in
// Lexer/ParseErrorTest.ReportsMessageAndLocation/percent. GoogleTest wants these names unique
// within a suite and made only of letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<ErrorCase>& info) {
  return info.param.name;
}

// The closing brace ends the inner selection set and leaves the outer one open. It is a constant
// so that its case can compute the column of the end, size + 1 = 26, instead of repeating it.
const std::string kShortFormMissingBrace = "{ human(id: \"1\") { name }";

INSTANTIATE_TEST_SUITE_P(
    Lexer, ParseErrorTest,
    testing::Values(
        ErrorCase{"single_quote", "{ human(id: 'x') }",
                  "Unexpected single quote character ('), did you mean to use a double quote (\")?",
                  1, 13},
        ErrorCase{"leading_zero", "{ human(id: 01) { id } }",
                  "Invalid number, unexpected digit after 0: \"1\".", 1, 14},
        ErrorCase{"negative_leading_zero", "{ a(x: -00) }",
                  "Invalid number, unexpected digit after 0: \"0\".", 1, 10},
        ErrorCase{"minus_without_digit", "{ a(x: -x) }",
                  "Invalid number, expected digit but got: \"x\".", 1, 9},
        ErrorCase{"point_without_digit", "{ a(x: 1.e5) }",
                  "Invalid number, expected digit but got: \"e\".", 1, 10},
        ErrorCase{"exponent_sign_without_digit", "{ a(x: 1e+) }",
                  "Invalid number, expected digit but got: \")\".", 1, 11},
        ErrorCase{"number_at_end", "{ a(x: 1.", "Invalid number, expected digit but got: <EOF>.", 1,
                  10},
        ErrorCase{"digit_expected_line_feed", "{ a(x: -\n) }",
                  "Invalid number, expected digit but got: \"\\n\".", 1, 9},
        ErrorCase{"control_character", "{ a \x01 }",
                  "Cannot contain the invalid character \"\\u0001\"", 1, 5},
        ErrorCase{"vertical_tab", "{ a \v }", "Cannot contain the invalid character \"\\u000B\"", 1,
                  5},
        ErrorCase{"control_character_in_string", "{ a(x: \"a\x1f\") }",
                  "Invalid character within String: \"\\u001F\".", 1, 10},
        ErrorCase{"control_character_in_block_string",
                  std::string("{ a(x: \"\"\"\n\0\"\"\") }", 18),
                  "Invalid character within String: \"\\u0000\".", 2, 1},
        ErrorCase{"comment_ends_at_control_character", "{ a # note \x02 }",
                  "Cannot contain the invalid character \"\\u0002\"", 1, 12},
        ErrorCase{"percent", "{ a % }", "Cannot parse the unexpected character \"%\".", 1, 5},
        ErrorCase{"backslash", "{ a \\ }", "Cannot parse the unexpected character \"\\\".", 1, 5},
        ErrorCase{"delete", "{ a \x7f }", "Cannot parse the unexpected character \"\x7f\".", 1, 5},
        ErrorCase{"lone_point", "{ a . }", "Cannot parse the unexpected character \".\".", 1, 5},
        ErrorCase{"two_points", "{ ..a }", "Cannot parse the unexpected character \".\".", 1, 3},
        ErrorCase{"non_ascii_shown_whole", "{ a é }",
                  "Cannot parse the unexpected character \"é\".", 1, 5},
        ErrorCase{"invalid_utf8_shown_as_replacement", "{ a \xff }",
                  "Cannot parse the unexpected character \"\xEF\xBF\xBD\".", 1, 5},
        ErrorCase{"line_feed_in_string", "{ a(x: \"a\nb\") }", "Unterminated string.", 1, 10},
        ErrorCase{"carriage_return_in_string", "{ a(x: \"a\rb\") }", "Unterminated string.", 1, 10},
        ErrorCase{"string_at_end", "{ a(x: \"abc", "Unterminated string.", 1, 12},
        ErrorCase{"block_string_at_end", "{ a(x: \"\"\"abc\n  def", "Unterminated string.", 2, 6},
        ErrorCase{"unknown_escape", "{ a(x: \"a\\qb\") }",
                  "Invalid character escape sequence: \\q.", 1, 11},
        ErrorCase{"non_ascii_escape", "{ a(x: \"\\é\") }",
                  "Invalid character escape sequence: \\é.", 1, 10},
        ErrorCase{"unicode_escape_not_hex", "{ a(x: \"\\u12G4\") }",
                  "Invalid character escape sequence: \\u12G4.", 1, 10},
        ErrorCase{"unicode_escape_too_short_at_end", "{ a(x: \"\\u12",
                  "Invalid character escape sequence: \\u12.", 1, 10},
        ErrorCase{"unicode_escape_needs_one_more_character", "{ a(x: \"\\u0041",
                  "Invalid character escape sequence: \\u0041.", 1, 10},
        ErrorCase{"backslash_at_end", "{ a(x: \"\\", "Invalid character escape sequence.", 1, 10},
        ErrorCase{"bom_counts_one_column", "\xEF\xBB\xBF  ?",
                  "Cannot parse the unexpected character \"?\".", 1, 4},
        ErrorCase{"crlf_counts_once", "{\r\n a\r\n\r\n b\r c\n ?",
                  "Cannot parse the unexpected character \"?\".", 6, 2},
        ErrorCase{"non_ascii_columns", "{ a(x: \"héllo wörld\") ? }",
                  "Cannot parse the unexpected character \"?\".", 1, 23},
        ErrorCase{"astral_character_is_one_column", "{ a(x: \"😀\") ? }",
                  "Cannot parse the unexpected character \"?\".", 1, 13},
        ErrorCase{"non_ascii_in_block_string", "{ a(x: \"\"\"héllo\"\"\") ? }",
                  "Cannot parse the unexpected character \"?\".", 1, 21},
        ErrorCase{"long_tokens_around_non_ascii",
                  "{ abcdefghijklmnopq(x: \"0123456789é0123456789\", y: \"ab😀cdefgh\") ? }",
                  "Cannot parse the unexpected character \"?\".", 1, 65},
        ErrorCase{"error_after_multiline_block_string",
                  "{ a(x: \"\"\"\n  one\r\n  two\r  three\n\"\"\") ? }",
                  "Cannot parse the unexpected character \"?\".", 5, 6},
        ErrorCase{"lexer_error_behind_parser_error", "{ a ( } 'x'", "Expected Name, found }", 1,
                  7}),
    CaseName);

// The end of the text is located one past its last character, so "query Q" fails in column 8.
// Strings are located after their opening quotes: column 2 for one quote, 4 for three.
// "Unexpected" shows a token with its value, escaped again, while "Expected ..., found" mostly
// names just its kind. Since an operation's name is optional, "query 1" lacks a brace, not a name.
// In "0x" the number ends at the 0 and x starts the next argument, so the colon is missed at the
// ")" in column 10. Defaults take constants only, hence the refused $.
INSTANTIATE_TEST_SUITE_P(
    Parser, ParseErrorTest,
    testing::Values(
        ErrorCase{"short_form_missing_brace", kShortFormMissingBrace, "Expected Name, found <EOF>",
                  1, static_cast<uint32_t>(kShortFormMissingBrace.size() + 1)},
        ErrorCase{"empty_selection_set", "{}", "expected at least one definition, found }", 1, 2},
        ErrorCase{"empty_nested_selection_set", "{ human(id: 1) { } }",
                  "expected at least one definition, found }", 1, 18},
        ErrorCase{"variable_in_default_value",
                  "query Q($a: ID = \"1\", $b: ID = $a) { human(id: $b) { id } }", "Unexpected $",
                  1, 32},
        ErrorCase{"variable_in_default_list", "query($a: [ID] = [\"1\", $x]) { a }", "Unexpected $",
                  1, 24},
        ErrorCase{"fragment_named_on", "fragment on on Human { id }", "Unexpected Name \"on\"", 1,
                  10},
        ErrorCase{"fragment_without_on", "fragment F Human { id }",
                  "Expected \"on\", found Name \"Human\"", 1, 12},
        ErrorCase{"fragment_on_at_end", "fragment F", "Expected \"on\", found <EOF>", 1, 11},
        ErrorCase{"mutate", "mutate { x }", "Unexpected Name \"mutate\"", 1, 1},
        ErrorCase{"definition_starts_with_string", "\"a\\\"b\\n\\u00A0é\" { a }",
                  "Unexpected String \"a\\\"b\\n\\u00a0é\"", 1, 2},
        ErrorCase{"definition_starts_with_block_string", "\"\"\"doc\"\"\" { a }",
                  "Unexpected BlockString \"doc\"", 1, 4},
        ErrorCase{"definition_starts_with_int", "12 { a }", "Unexpected Int \"12\"", 1, 1},
        ErrorCase{"definition_starts_with_punctuation", "(", "Unexpected (", 1, 1},
        ErrorCase{"selection_starts_with_int", "{ 123 }", "Expected Name, found Int", 1, 3},
        ErrorCase{"alias_without_name", "{ a: }", "Expected Name, found }", 1, 6},
        ErrorCase{"argument_without_colon", "{ a(x 1) }", "Expected :, found Int", 1, 7},
        ErrorCase{"number_then_name", "{ a(x: 0x) }", "Expected :, found )", 1, 10},
        ErrorCase{"value_at_end", "{ a(x: ", "Unexpected <EOF>", 1, 8},
        ErrorCase{"value_is_punctuation", "{ a(x: }) }", "Unexpected }", 1, 8},
        ErrorCase{"unclosed_list", "{ a(x: [1 2) }", "Unexpected )", 1, 12},
        ErrorCase{"object_field_without_name", "{ a(x: {1: 2}) }", "Expected Name, found Int", 1,
                  9},
        ErrorCase{"variable_without_name", "{ a(x: $1) }", "Expected Name, found Int", 1, 9},
        ErrorCase{"variable_definition_without_dollar", "query Q(id: ID) { a }",
                  "Expected $, found Name", 1, 9},
        ErrorCase{"variable_definition_without_type", "query Q($id) { a }", "Expected :, found )",
                  1, 12},
        ErrorCase{"list_type_unclosed", "query Q($id: [ID) { a }", "Expected ], found )", 1, 17},
        ErrorCase{"type_not_a_name", "query Q($id: 1) { a }", "Expected Name, found Int", 1, 14},
        ErrorCase{"operation_without_selection_set", "query Q", "Expected {, found <EOF>", 1, 8},
        ErrorCase{"operation_name_not_a_name", "query 1 { a }", "Expected {, found Int", 1, 7},
        ErrorCase{"inline_fragment_on_without_type", "{ ... on { a } }", "Expected Name, found {",
                  1, 10},
        ErrorCase{"inline_fragment_without_selection_set", "{ ... @skip(if: true) }",
                  "Expected {, found }", 1, 23},
        ErrorCase{"directive_without_name", "{ a @ }", "Expected Name, found }", 1, 7},
        ErrorCase{"second_definition_bad", "{ a } query { b } x", "Unexpected Name \"x\"", 1, 19},
        ErrorCase{"string_column_after_quote", "{ a } \"abc\"", "Unexpected String \"abc\"", 1, 8},
        ErrorCase{"empty_string_description", "\"\"", "Unexpected String \"\"", 1, 2}),
    CaseName);

// A text with nothing but blanks, commas, comments or a byte order mark parses into a document
// without definitions, unlike "{}", which is an error. So success alone does not mean that there
// is an operation to run.
TEST(ParseQuery, EmptyAndIgnoredOnlyTextsHaveNoDefinitions) {
  for (const char* source : {"", "   ", "\xEF\xBB\xBF", "# only a comment", ",,\r\n\t# c\n"}) {
    ParseResult result = ParseQuery(source);
    // Has to be fatal, because the next line reads through the document.
    ASSERT_TRUE(result) << result.error.message;
    EXPECT_TRUE(result.document->Definitions().empty());
  }
}

// A raw tab is allowed inside a string, while the control character \x1f is refused in the Lexer
// cases above.
TEST(ParseQuery, StringsMayHoldTabsAndEscapes) {
  // The first value holds a real tab. In the second the doubled backslashes reach the lexer as
  // single ones, so there the escapes are decoded by the parser and not by C++.
  ParseResult result = ParseQuery(
      "{ a(x: \"a\tb\", y: \"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\uD83D\\uDE00 \\uDE00 \") "
      "}");
  ASSERT_TRUE(result) << result.error.message;
  const auto* field = result.document->Operations()[0]->selections[0]->As<Field>();
  // As gives null for a selection of another kind, so this guards the reads below.
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->arguments[0]->value->text, "a\tb");
  EXPECT_EQ(field->arguments[1]->value->text,
            "\" \\ / \b \f \n \r \t \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD ");
}

}  // namespace
}  // namespace orv::gql
