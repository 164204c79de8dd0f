#pragma once

#include <string_view>

// The texts the lending library's resolvers answer with.
namespace lending::messages {

inline constexpr std::string_view kNoSuchBook = "no book has this id";

}  // namespace lending::messages
