#pragma once

// Every text of the support layer that can reach a client. The JSON reader's
// descriptions follow "json body could not be decoded: " in an answer, so they
// are worded the way Go's encoding/json decoder words them: clients and tests
// written against such servers compare them verbatim.

#include <string_view>

namespace orv::support::messages {

// The input held only white space.
inline constexpr std::string_view kEof = "EOF";
// The input ended inside the value.
inline constexpr std::string_view kUnexpectedEof = "unexpected EOF";

// A syntax error reads: kInvalidCharacter, the offending byte quoted by
// QuoteJsonChar, a space, and the position the reader was in (one of the texts
// below).
inline constexpr std::string_view kInvalidCharacter = "invalid character ";

inline constexpr std::string_view kLookingForBeginningOfValue = "looking for beginning of value";
inline constexpr std::string_view kLookingForBeginningOfObjectKey =
    "looking for beginning of object key string";
inline constexpr std::string_view kAfterObjectKey = "after object key";
inline constexpr std::string_view kAfterObjectKeyValuePair = "after object key:value pair";
inline constexpr std::string_view kAfterArrayElement = "after array element";
inline constexpr std::string_view kAfterTopLevelValue = "after top-level value";
inline constexpr std::string_view kInStringLiteral = "in string literal";
inline constexpr std::string_view kInStringEscapeCode = "in string escape code";
inline constexpr std::string_view kInHexEscape = "in \\u hexadecimal character escape";
inline constexpr std::string_view kInNumericLiteral = "in numeric literal";
inline constexpr std::string_view kAfterDecimalPoint = "after decimal point in numeric literal";
inline constexpr std::string_view kInExponent = "in exponent of numeric literal";
inline constexpr std::string_view kExceededMaxDepth = "exceeded max depth";
// Inside true, false and null: "in literal true (expecting 'r')" and so on,
// one text per letter that can be expected.
inline constexpr std::string_view kInLiteralTrue[] = {
    "in literal true (expecting 'r')",
    "in literal true (expecting 'u')",
    "in literal true (expecting 'e')",
};
inline constexpr std::string_view kInLiteralFalse[] = {
    "in literal false (expecting 'a')",
    "in literal false (expecting 'l')",
    "in literal false (expecting 's')",
    "in literal false (expecting 'e')",
};
inline constexpr std::string_view kInLiteralNull[] = {
    "in literal null (expecting 'u')",
    "in literal null (expecting 'l')",
    "in literal null (expecting 'l')",
};

// A value of the wrong JSON type for the field it fills:
// "cannot unmarshal <json type> into <target> of type <type>", for instance
// "cannot unmarshal number into field query of type string". The target is
// kTopLevelTarget for the whole value, else "field " and the field's name.
inline constexpr std::string_view kCannotUnmarshal = "cannot unmarshal ";
inline constexpr std::string_view kInto = " into ";
inline constexpr std::string_view kOfType = " of type ";
inline constexpr std::string_view kTopLevelTarget = "value";
inline constexpr std::string_view kFieldTarget = "field ";

// JSON type names, as the type texts above use them.
inline constexpr std::string_view kTypeString = "string";
inline constexpr std::string_view kTypeNumber = "number";
inline constexpr std::string_view kTypeBool = "bool";
inline constexpr std::string_view kTypeArray = "array";
inline constexpr std::string_view kTypeObject = "object";

// Refusal of LruCache::New for a capacity below 1.
inline constexpr std::string_view kCacheNeedsPositiveSize = "Must provide a positive size";

}  // namespace orv::support::messages
