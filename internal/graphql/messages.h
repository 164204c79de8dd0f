/*
 * Holds the error text that a lookup of an unknown key returns.
 */
#pragma once

#include <string_view>

namespace orv::internal::messages {

inline constexpr std::string_view kHumanNotFound = "human was not found given id";

}  // namespace orv::internal::messages
