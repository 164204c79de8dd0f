#pragma once

#include <string_view>

// Every text the lexer and the parser can send to a client. Clients compare
// them verbatim; the {} places are filled with fmt.
namespace orv::gql::messages {

// Lexer.
inline constexpr std::string_view kInvalidCharacter =
    "Cannot contain the invalid character \"\\u{:04X}\"";
inline constexpr std::string_view kSingleQuote =
    "Unexpected single quote character ('), did you mean to use a double quote (\")?";
inline constexpr std::string_view kUnexpectedCharacter =
    "Cannot parse the unexpected character \"{}\".";
inline constexpr std::string_view kDigitAfterZero = "Invalid number, unexpected digit after 0: {}.";
inline constexpr std::string_view kExpectedDigit = "Invalid number, expected digit but got: {}.";
inline constexpr std::string_view kInvalidCharacterInString =
    "Invalid character within String: \"\\u{:04X}\".";
inline constexpr std::string_view kUnterminatedString = "Unterminated string.";
inline constexpr std::string_view kInvalidEscape = "Invalid character escape sequence: \\{}.";
inline constexpr std::string_view kInvalidEscapeAtEnd = "Invalid character escape sequence.";

// Parser. "Expected" names the required kind's display text (or a keyword in
// double quotes) and what was found.
inline constexpr std::string_view kExpected = "Expected {}, found {}";
inline constexpr std::string_view kUnexpected = "Unexpected {}";
inline constexpr std::string_view kEmptySelectionSet = "expected at least one definition, found {}";
// Our own limit against unbounded recursion (kMaxNestingDepth in parser_core.h).
inline constexpr std::string_view kTooDeep =
    "Document is nested too deeply: more than {} levels of selection sets, lists, objects or "
    "list types.";

}  // namespace orv::gql::messages
