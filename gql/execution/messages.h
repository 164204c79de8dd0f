#pragma once

#include <string_view>

// The failure texts of field collection and argument building. They are the
// values of failures (exceptions): clients see "internal system error" in
// their place, standard error receives them. The {} places are filled with fmt.
namespace orv::gql::messages {

inline constexpr std::string_view kIfNotDefined = "{}: argument 'if' not defined";
inline constexpr std::string_view kIfNotBoolean = "{}: argument 'if' is not a boolean";
inline constexpr std::string_view kMissingFragment = "missing fragment {}";
inline constexpr std::string_view kUnsupportedSelection = "unsupported {}";
inline constexpr std::string_view kIntOutOfRange =
    "cannot convert the integer literal {} to a 64-bit integer: value out of range";
inline constexpr std::string_view kFloatOutOfRange =
    "cannot convert the float literal {} to a 64-bit float: value out of range";
inline constexpr std::string_view kBadNumber = "cannot convert the number literal {}";

// Variable coercion: the messages clients receive, at the path "variable",
// the variable's name and the position inside its value.
inline constexpr std::string_view kVariablePathRoot = "variable";
inline constexpr std::string_view kNotInputType = "must an input type";
inline constexpr std::string_view kMustBeDefined = "must be defined";
inline constexpr std::string_view kCannotBeNull = "cannot be null";
inline constexpr std::string_view kCannotUseValue = "cannot use value {} as {}";
inline constexpr std::string_view kCannotUse = "cannot use {} as {}";
inline constexpr std::string_view kEnumsIntsOrStrings = "enums must be ints or strings";
inline constexpr std::string_view kNotValidEnum = "{} is not a valid {}";
inline constexpr std::string_view kMustBeA = "must be a {}";
inline constexpr std::string_view kUnknownField = "unknown field";
inline constexpr std::string_view kTooDeep = "value nests too deeply";
// What the kinds of given values are called in "cannot use %s as %s".
inline constexpr std::string_view kKindNull = "invalid";
inline constexpr std::string_view kKindBool = "bool";
inline constexpr std::string_view kKindString = "string";
inline constexpr std::string_view kKindSlice = "slice";
inline constexpr std::string_view kKindMap = "map";

}  // namespace orv::gql::messages
