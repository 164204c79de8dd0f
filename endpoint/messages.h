#pragma once

// Texts of the GraphQL endpoint that clients see.

#include <string_view>

namespace orv::endpoint::messages {

inline constexpr std::string_view kTransportNotSupported = "transport not supported";
inline constexpr std::string_view kInternalSystemError = "internal system error";
// The methods an OPTIONS request is told about.
inline constexpr std::string_view kAllowedMethods = "OPTIONS, GET, POST";

}  // namespace orv::endpoint::messages
