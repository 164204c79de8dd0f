#pragma once

#include <string>
#include <string_view>

namespace orv::gql::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One decoded code point and the bytes it took. Malformed input (overlong
// forms, surrogates, values past U+10FFFF, truncated sequences) decodes as
// U+FFFD of width 1, so every byte is consumed by exactly one step.
struct Rune {
  char32_t code;
  int width;
};

// text must not be empty.
Rune Decode(std::string_view text);

void Append(std::string& out, char32_t code);

}  // namespace orv::gql::utf8
