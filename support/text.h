#pragma once

// UTF-8 and quoting helpers with the exact behaviour of Go's unicode/utf8 and
// strconv packages, because the texts they produce reach clients.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::support {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

// One decoded code point and the number of bytes it took.
struct Rune {
  char32_t value;
  std::size_t size;
};

// Decodes the code point at the start of `text` like utf8.DecodeRuneInString:
// {kRuneError, 0} for empty text, {kRuneError, 1} for a byte that does not
// start a valid sequence (overlong forms, surrogates and values above
// U+10FFFF are invalid), so every invalid byte counts as one replacement.
Rune DecodeRune(std::string_view text) noexcept;

// Number of code points, each invalid byte counting as one.
std::size_t RuneCount(std::string_view text) noexcept;

bool IsValidUtf8(std::string_view text) noexcept;

// True for code points that may appear in UTF-8 (not surrogates, at most
// U+10FFFF).
constexpr bool IsValidRune(char32_t rune) noexcept {
  return rune <= kMaxRune && (rune < 0xD800 || rune > 0xDFFF);
}

// Appends the UTF-8 form of `rune`; an invalid rune is written as U+FFFD.
void AppendRune(std::string& out, char32_t rune);

// The code points of `text`, each invalid byte read as U+FFFD.
std::u32string ToRunes(std::string_view text);

// Iterates over the code points of a text:
//   for (Rune rune : Runes(text)) ...
class Runes {
 public:
  class Iterator {
   public:
    Iterator(std::string_view rest) noexcept : rest_(rest), rune_(DecodeRune(rest)) {}
    Rune operator*() const noexcept { return rune_; }
    Iterator& operator++() noexcept {
      rest_.remove_prefix(rune_.size);
      rune_ = DecodeRune(rest_);
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept {
      return rest_.size() != other.rest_.size();
    }

   private:
    std::string_view rest_;
    Rune rune_;
  };

  explicit Runes(std::string_view text) noexcept : text_(text) {}
  Iterator begin() const noexcept { return Iterator(text_); }
  Iterator end() const noexcept { return Iterator(text_.substr(text_.size())); }

 private:
  std::string_view text_;
};

// strconv.IsPrint: letters, marks, numbers, punctuation and symbols (general
// categories L, M, N, P, S of Unicode 15.0) and the ASCII space.
bool IsPrint(char32_t rune) noexcept;

// strconv.Quote, the form of Go's %q for a text: a double-quoted string where
// '"' and '\' are backslashed; \a \b \f \n \r \t \v stand for their controls;
// other bytes below 0x20 and 0x7F are written \xHH; printable code points
// (IsPrint) stay as they are; other valid code points are written \uHHHH, or
// \UHHHHHHHH above U+FFFF; a byte that is not valid UTF-8 is written \xHH.
// Hexadecimal digits are lower case.
std::string Quote(std::string_view text);
void AppendQuoted(std::string& out, std::string_view text);

// encoding/json's quoteChar, used in "invalid character ..." descriptions:
// the byte read as the code point of the same value (Latin-1), quoted as Quote
// would but between apostrophes: 'x', '\'' for an apostrophe, '"' for a double
// quote, '\n', '\x01', '\u0080', 'ÿ'.
std::string QuoteJsonChar(unsigned char byte);

}  // namespace orv::support
