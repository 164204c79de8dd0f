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

}  // namespace orv::gql::messages
