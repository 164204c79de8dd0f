/*
 * Converts between UTF-8 bytes and code points. Decode validates as it reads and replaces what is
 * malformed, while Append replaces code points that UTF-8 cannot carry, so neither reports an
 * error.
 */
#include "gql/language/utf8.h"

namespace orv::gql::utf8 {

Rune Decode(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    return {b0, 1};
  }
  auto continuation = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms. For C3 A9,
  // 0x03 << 6 | 0x29 gives U+00E9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (continuation(1)) {
      return {static_cast<char32_t>((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte's range excludes bad values early: after E0 it starts at A0, making U+0800
    // the smallest result, and after ED it ends at 9F, making U+D7FF the last before the
    // surrogates.
    unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    if (continuation(1, low, high) && continuation(2)) {
      return {static_cast<char32_t>((b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)),
              3};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // Likewise F0 90 starts at U+10000 and F4 8F ends at U+10FFFF.
    unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (continuation(1, low, high) && continuation(2) && continuation(3)) {
      return {static_cast<char32_t>((b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
                                    (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)),
              4};
    }
  }
  return {kReplacement, 1};
}

void Append(std::string& out, char32_t code) {
  if (code >= 0xD800 && code <= 0xDFFF) {
    code = kReplacement;
  }
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    // Recurses only once, since kReplacement takes the three-byte branch.
    Append(out, kReplacement);
  }
}

}  // namespace orv::gql::utf8
