/*
 * Decodes, encodes and quotes UTF-8 text. DecodeRune is the base of the reading side: counting,
 * validation, ToRunes and quoting step through the text by the size it reports, which is at least
 * 1 for text that is not empty, so their loops end. The quoting functions pass each decoded code
 * point to AppendEscapedRune, which asks IsPrint whether it may stay as it is and lets AppendRune
 * write it. Invalid bytes are recognized by the value kRuneError together with size 1.
 */
#include "support/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace orv::support {
namespace {

struct RuneRange {
  char32_t first;
  char32_t last;
};

// IsPrint searches this table by bisection, so the ranges must be in ascending order and must not
// overlap.
constexpr RuneRange kPrintRanges[] = {
#include "support/unicode_print_ranges.inc"
};

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes exactly `digits` digits, the highest first, with leading zeros: value 0x1F gives "1f" for
// 2 digits and "001f" for 4.
void AppendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kLowerHex[(value >> shift) & 0xF]);
  }
}

// strconv's appendEscapedRune for a double-quoted string.
void AppendEscapedRune(std::string& out, char32_t rune) {
  // Tested before IsPrint, because both characters are printable and would otherwise go out
  // without a backslash.
  if (rune == '"' || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (IsPrint(rune)) {
    AppendRune(out, rune);
    return;
  }
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < ' ' || rune == 0x7F) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (!IsValidRune(rune)) {
    out += "\\u";
    AppendHex(out, kRuneError, 4);
  } else if (rune < 0x10000) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

}  // namespace

Rune DecodeRune(std::string_view text) noexcept {
  if (text.empty()) return {kRuneError, 0};
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned c0 = s[0];
  if (c0 < 0x80) return {c0, 1};
  auto cont = [](unsigned c, unsigned lo = 0x80, unsigned hi = 0xBF) { return c >= lo && c <= hi; };
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could start only overlong forms of
  // ASCII.
  if (c0 < 0xC2) return {kRuneError, 1};
  if (c0 < 0xE0) {
    if (n < 2 || !cont(s[1])) return {kRuneError, 1};
    return {((c0 & 0x1F) << 6) | (s[1] & 0x3F), 2};
  }
  if (c0 < 0xF0) {
    // After 0xE0 a smaller second byte would be an overlong form; after 0xED a larger one would be
    // a surrogate. The bytes E2 82 AC pass and give 0x2000 | 0x80 | 0x2C = U+20AC.
    const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    if (n < 3 || !cont(s[1], lo, hi) || !cont(s[2])) return {kRuneError, 1};
    return {((c0 & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3F), 3};
  }
  if (c0 < 0xF5) {
    // The second byte keeps the value at or above U+10000 after 0xF0 and at or below U+10FFFF
    // after 0xF4.
    const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    if (n < 4 || !cont(s[1], lo, hi) || !cont(s[2]) || !cont(s[3])) return {kRuneError, 1};
    return {((c0 & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3F),
            4};
  }
  return {kRuneError, 1};
}

std::size_t RuneCount(std::string_view text) noexcept {
  std::size_t count = 0;
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      text.remove_prefix(1);
    } else {
      text.remove_prefix(DecodeRune(text).size);
    }
    ++count;
  }
  return count;
}

bool IsValidUtf8(std::string_view text) noexcept {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    const Rune rune = DecodeRune(text);
    // The size matters: U+FFFD itself, properly encoded as EF BF BD, decodes to the same value
    // with size 3 and is valid.
    if (rune.value == kRuneError && rune.size == 1) return false;
    text.remove_prefix(rune.size);
  }
  return true;
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (!IsValidRune(rune)) rune = kRuneError;
  char bytes[4];
  std::size_t n;
  if (rune < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (rune >> 6));
    bytes[1] = static_cast<char>(0x80 | (rune & 0x3F));
    n = 2;
  } else if (rune < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (rune >> 12));
    bytes[1] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (rune & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (rune >> 18));
    bytes[1] = static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (rune & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

std::u32string ToRunes(std::string_view text) {
  std::u32string runes;
  // A code point takes at least one byte, so the byte count is an upper bound.
  runes.reserve(text.size());
  for (Rune rune : Runes(text)) runes.push_back(rune.value);
  return runes;
}

bool IsPrint(char32_t rune) noexcept {
  if (rune <= 0xFF) {
    if (rune >= 0x20 && rune <= 0x7E) return true;
    if (rune >= 0xA1) return rune != 0xAD;
    return false;
  }
  const auto* end = std::end(kPrintRanges);
  // Finds the first range that starts after `rune`; the one before it is the only range that can
  // hold it.
  const auto* it =
      std::upper_bound(std::begin(kPrintRanges), end, rune,
                       [](char32_t r, const RuneRange& range) { return r < range.first; });
  if (it == std::begin(kPrintRanges)) return false;
  --it;
  return rune <= it->last;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    Rune rune{byte, 1};
    if (byte >= 0x80) rune = DecodeRune(text);
    // A byte that does not decode is written by its own value, so "a" followed by 0xFF gives a\xff
    // between the quotes.
    if (rune.size == 1 && rune.value == kRuneError) {
      out += "\\x";
      AppendHex(out, byte, 2);
    } else {
      AppendEscapedRune(out, rune.value);
    }
    text.remove_prefix(rune.size);
  }
  out.push_back('"');
}

std::string Quote(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

std::string QuoteJsonChar(unsigned char byte) {
  // Both quote characters are handled here because AppendEscapedRune escapes for double quotes: it
  // would leave the apostrophe bare and put a backslash before the double quote.
  if (byte == '\'') return "'\\''";
  if (byte == '"') return "'\"'";
  std::string out = "'";
  AppendEscapedRune(out, byte);
  out.push_back('\'');
  return out;
}

}  // namespace orv::support
