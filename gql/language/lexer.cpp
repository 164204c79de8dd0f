/*
 * Turns GraphQL text into tokens, one for each call of Next(). A call skips ignored text, fixes
 * the position of the token and picks a reader by the first byte; the reader ends in Emit, which
 * moves pos_ past the token, or in Fail, which records the error and stops the lexer for good.
 * They all return the same token_, so a caller must copy what it needs before the next call.
 * Columns count code points, not bytes: PositionAt counts on from the last known point, and line
 * breaks must go through StartLine to keep that point right.
 */
#include "gql/language/lexer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "gql/language/messages.h"
#include "gql/language/text.h"
#include "support/text.h"

namespace orv::gql {
namespace {

// What each byte can be outside strings and comments: the start or the rest
// of a name, ignored (white space and commas, line breaks aside), or a
// punctuator of one byte.
enum ByteClass : uint8_t {
  // Single bits, so one byte can be in several classes: 'a' has 1 | 2 = 3, '7' has 2, ',' has 4
  // and '{' has 8. Bytes left at 0, such as the quote, '.', '#' and '-', are told apart one by one
  // in SkipIgnored and Next.
  kNameStartByte = 1,
  kNameByte = 2,
  kSkippedByte = 4,
  kPunctuatorByte = 8,
};
struct ByteTables {
  std::array<uint8_t, 256> classes{};
  // Has a meaning only where classes has kPunctuatorByte, so test that bit before reading it.
  std::array<TokenKind, 256> punctuators{};
};
constexpr ByteTables kBytes = [] {
  ByteTables tables;
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    tables.classes[c] =
        static_cast<uint8_t>((letter ? kNameStartByte : 0) | (letter || digit ? kNameByte : 0) |
                             (c == ' ' || c == '\t' || c == ',' ? kSkippedByte : 0));
  }
  constexpr std::pair<char, TokenKind> kPunctuators[] = {
      {'!', TokenKind::kBang},     {'$', TokenKind::kDollar}, {'&', TokenKind::kAmp},
      {'(', TokenKind::kParenL},   {')', TokenKind::kParenR}, {':', TokenKind::kColon},
      {'=', TokenKind::kEquals},   {'@', TokenKind::kAt},     {'[', TokenKind::kBracketL},
      {']', TokenKind::kBracketR}, {'{', TokenKind::kBraceL}, {'|', TokenKind::kPipe},
      {'}', TokenKind::kBraceR},
  };
  for (auto [c, kind] : kPunctuators) {
    tables.classes[static_cast<unsigned char>(c)] |= kPunctuatorByte;
    tables.punctuators[static_cast<unsigned char>(c)] = kind;
  }
  return tables;
}();
bool Is(char c, ByteClass byte_class) {
  // char may be signed; without the cast a byte such as 0xEF could give a negative index.
  return (kBytes.classes[static_cast<unsigned char>(c)] & byte_class) != 0;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}
// Control characters that may appear nowhere: all below U+0020 except tab,
// line feed and carriage return.
bool IsForbiddenControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The value of a block string from its raw lines (carriage returns already
// turned into line feeds, \""" already unescaped): the common indent, counted
// over every line with content the first included, comes off every line but
// the first, then blank lines at both ends go.
void BlockStringValue(std::string_view raw, std::string& out) {
  // These are views into raw, so out must be a different string: it is cleared before they are
  // read.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t lf = raw.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(raw.substr(start));
      break;
    }
    lines.push_back(raw.substr(start, lf - start));
    start = lf + 1;
  }
  auto is_blank_line = [](std::string_view line) {
    return std::all_of(line.begin(), line.end(), IsBlank);
  };
  // Stays npos when no line has content; then nothing is cut and the trimming below drops every
  // line, which leaves an empty value.
  size_t indent = std::string_view::npos;
  for (std::string_view line : lines) {
    if (is_blank_line(line)) {
      continue;
    }
    size_t leading = 0;
    while (leading < line.size() && IsBlank(line[leading])) {
      ++leading;
    }
    indent = std::min(indent, leading);
  }
  if (indent != std::string_view::npos && indent > 0) {
    // Only a blank line can be shorter than the indent, as a line with content has at least that
    // many leading blanks. The raw lines "", "    a", "      b" and "  " have indent 4 and become
    // "", "a", "  b" and ""; trimming then leaves the two middle ones.
    for (size_t i = 1; i < lines.size(); ++i) {
      lines[i] = lines[i].size() < indent ? std::string_view{} : lines[i].substr(indent);
    }
  }
  size_t first = 0;
  size_t last = lines.size();
  while (first < last && is_blank_line(lines[first])) {
    ++first;
  }
  while (last > first && is_blank_line(lines[last - 1])) {
    --last;
  }
  out.clear();
  for (size_t i = first; i < last; ++i) {
    if (i > first) {
      out += '\n';
    }
    out += lines[i];
  }
}

}  // namespace

Lexer::Lexer(std::string_view source, support::Arena& arena)
    : source_(source),
      arena_(arena),
      pos_(source.data()),
      end_(source.data() + source.size()),
      column_mark_(source.data()) {}

// The point asked for must lie on the current line and not before column_mark_, since counting
// only runs forward. The mark then moves there.
Position Lexer::PositionAt(Iter at) {
  uint32_t column = column_at_mark_;
  if (!wide_) {
    column += static_cast<uint32_t>(at - column_mark_);
  } else {
    // One round for each code point: over a two-byte é, p moves by 2 and column by 1.
    for (Iter p = column_mark_; p < at; ++column) {
      p += static_cast<unsigned char>(*p) < 0x80
               ? 1
               : support::DecodeRune({p, static_cast<size_t>(end_ - p)}).size;
    }
    // Everything wide now lies before the new mark, so plain byte counting holds again until a
    // reader sets the flag.
    wide_ = false;
  }
  column_mark_ = at;
  column_at_mark_ = column;
  return {line_, column};
}

// Takes the first byte after the line break, which is column 1. Wide bytes seen so far belong to
// the line before, hence the reset of wide_.
void Lexer::StartLine(Iter at) {
  ++line_;
  column_mark_ = at;
  column_at_mark_ = 1;
  wide_ = false;
}

void Lexer::SkipIgnored() {
  // A break below leaves only the switch, and the loop goes on. A return leaves pos_ at the first
  // byte of a token, or at a byte that Next will refuse.
  while (pos_ < end_) {
    if (Is(*pos_, kSkippedByte)) {
      ++pos_;
      continue;
    }
    switch (*pos_) {
      case '\n':
        ++pos_;
        StartLine(pos_);
        break;
      case '\r':
        ++pos_;
        // The pair of carriage return and line feed is one line break; counting both would number
        // the later lines too high.
        if (pos_ < end_ && *pos_ == '\n') {
          ++pos_;
        }
        StartLine(pos_);
        break;
      case '#':
        ++pos_;
        // Stops before a line break, which the next round counts, or before another control
        // character, which Next reports as an error.
        while (pos_ < end_ && (static_cast<unsigned char>(*pos_) >= 0x20 || *pos_ == '\t')) {
          ++pos_;
        }
        break;
      case '\xEF':
        // The mark takes three bytes but one column, so wide_ has to be set. The length test comes
        // first to keep the two reads inside the text.
        if (end_ - pos_ >= 3 && pos_[1] == '\xBB' && pos_[2] == '\xBF') {
          pos_ += 3;
          wide_ = true;
          break;
        }
        return;
      default:
        return;
    }
  }
}

// Leaves token_.position alone: Next has set it already, and the string readers replace it before
// they call this.
const Token& Lexer::Emit(TokenKind kind, Iter start, Iter end, std::string_view value) {
  token_.kind = kind;
  token_.value = value;
  token_.offset = static_cast<uint32_t>(start - source_.data());
  pos_ = end;
  return token_;
}

// Sets kInvalid, which Next checks first, so the same token comes back from then on. The value is
// emptied so that no text of an earlier token stays with the error.
const Token& Lexer::Fail(Iter at, std::string message) {
  error_.position = PositionAt(at);
  error_.message = std::move(message);
  token_.kind = TokenKind::kInvalid;
  token_.value = {};
  token_.position = error_.position;
  token_.offset = static_cast<uint32_t>(at - source_.data());
  pos_ = end_;
  return token_;
}

const Token& Lexer::Next() {
  if (token_.kind == TokenKind::kInvalid) {
    return token_;
  }
  SkipIgnored();
  Iter start = pos_;
  // Every token is located at its first byte; strings move theirs on.
  token_.position = PositionAt(start);
  if (start == end_) {
    return Emit(TokenKind::kEof, start, start, {});
  }
  char c = *start;
  // Digits have kNameByte but not kNameStartByte: a1 is one name, while a token that starts with 1
  // goes to ReadNumber.
  if (Is(c, kNameStartByte)) {
    Iter p = start + 1;
    while (p < end_ && Is(*p, kNameByte)) {
      ++p;
    }
    return Emit(TokenKind::kName, start, p, {start, static_cast<size_t>(p - start)});
  }
  if (Is(c, kPunctuatorByte)) {
    return Emit(kBytes.punctuators[static_cast<unsigned char>(c)], start, start + 1, {});
  }
  switch (c) {
    case '.':
      if (end_ - start >= 3 && start[1] == '.' && start[2] == '.') {
        return Emit(TokenKind::kSpread, start, start + 3, {});
      }
      return Fail(start, fmt::format(messages::kUnexpectedCharacter, "."));
    case '"':
      // Has to come before the plain string, or three quotes would read as an empty string
      // followed by a stray quote.
      if (end_ - start >= 3 && start[1] == '"' && start[2] == '"') {
        return ReadBlockString(start);
      }
      return ReadString(start);
    case '\'':
      return Fail(start, std::string(messages::kSingleQuote));
    default:
      break;
  }
  if (c == '-' || IsDigit(c)) {
    return ReadNumber(start);
  }
  auto byte = static_cast<unsigned char>(c);
  // Such a byte is reported by its number: byte 7 is shown as 0007. Tab and line breaks never get
  // here, as SkipIgnored has passed them.
  if (IsForbiddenControl(byte)) {
    return Fail(start, fmt::format(messages::kInvalidCharacter, static_cast<unsigned>(byte)));
  }
  // Decodes the whole code point, so that the message shows é and not just its first byte.
  support::Rune rune = support::DecodeRune({start, static_cast<size_t>(end_ - start)});
  std::string shown;
  support::AppendRune(shown, rune.value);
  return Fail(start, fmt::format(messages::kUnexpectedCharacter, shown));
}

// Reads an optional minus, the integer part, a fraction and an exponent, in that order. -12.5e+3
// has all four and becomes one kFloat; 1e5 is a kFloat too, while -0 is a kInt. The value is the
// text as written, so a huge number cannot overflow here.
const Token& Lexer::ReadNumber(Iter start) {
  Iter p = start;
  bool is_float = false;
  // The character met where a digit was required: quoted, or <EOF>.
  auto expected_digit = [&](Iter at) -> const Token& {
    if (at == end_) {
      return Fail(at, fmt::format(messages::kExpectedDigit, "<EOF>"));
    }
    support::Rune rune = support::DecodeRune({at, static_cast<size_t>(end_ - at)});
    std::string character;
    support::AppendRune(character, rune.value);
    return Fail(at, fmt::format(messages::kExpectedDigit, Quote(character)));
  };
  auto digits = [&]() {
    while (p < end_ && IsDigit(*p)) {
      ++p;
    }
  };
  if (*p == '-') {
    ++p;
  }
  if (p < end_ && *p == '0') {
    ++p;
    // A leading zero must stand alone: 01 and -01 fail at the 1, while 0 and 0.5 go on.
    if (p < end_ && IsDigit(*p)) {
      return Fail(p, fmt::format(messages::kDigitAfterZero, Quote({p, 1})));
    }
  } else if (p < end_ && IsDigit(*p)) {
    digits();
  } else {
    return expected_digit(p);
  }
  if (p < end_ && *p == '.') {
    is_float = true;
    ++p;
    // p may be end_ here, which expected_digit reports as <EOF> without reading a byte.
    if (p == end_ || !IsDigit(*p)) {
      return expected_digit(p);
    }
    digits();
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    is_float = true;
    ++p;
    if (p < end_ && (*p == '+' || *p == '-')) {
      ++p;
    }
    if (p == end_ || !IsDigit(*p)) {
      return expected_digit(p);
    }
    digits();
  }
  return Emit(is_float ? TokenKind::kFloat : TokenKind::kInt, start, p,
              {start, static_cast<size_t>(p - start)});
}

// The result of Fail can be dropped because it is token_ itself, which the string readers return
// when this gives false. They deal with line breaks before calling, so those never fail here.
bool Lexer::CheckStringCharacter(Iter at) {
  auto byte = static_cast<unsigned char>(*at);
  if (byte < 0x20 && byte != '\t') {
    Fail(at, fmt::format(messages::kInvalidCharacterInString, static_cast<unsigned>(byte)));
    return false;
  }
  return true;
}

const Token& Lexer::ReadString(Iter start) {
  Position position = token_.position;
  ++position.column;  // strings are located after their opening quote
  Iter content = start + 1;
  Iter p = content;
  // Until the first backslash the value is a plain run of source bytes and nothing is copied; from
  // then on scratch_ collects the decoded text.
  bool escaped = false;
  scratch_.clear();
  // Reads four hex digits at q; -1 when one is not a hex digit.
  auto hex4 = [](Iter q) {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = HexValue(q[i]);
      if (digit < 0) {
        return -1;
      }
      value = value * 16 + digit;
    }
    return value;
  };
  // The \u escape needs its four digits and at least one more character.
  auto unicode_ready = [&](Iter u) { return end_ - (u + 1) >= 5; };
  for (;;) {
    if (p == end_) {
      return Fail(p, std::string(messages::kUnterminatedString));
    }
    char c = *p;
    if (c == '"') {
      break;
    }
    if (c == '\n' || c == '\r') {
      return Fail(p, std::string(messages::kUnterminatedString));
    }
    if (c != '\\') {
      if (!CheckStringCharacter(p)) {
        return token_;
      }
      // Tells PositionAt that the columns after this byte must be counted by decoding.
      wide_ |= static_cast<unsigned char>(c) >= 0x80;
      if (escaped) {
        scratch_ += c;
      }
      ++p;
      continue;
    }
    if (!escaped) {
      escaped = true;
      // The characters before the first escape were only passed over, so they are copied now.
      scratch_.assign(content, p);
    }
    Iter code = p + 1;
    if (code == end_) {
      return Fail(code, std::string(messages::kInvalidEscapeAtEnd));
    }
    switch (*code) {
      case '"':
        scratch_ += '"';
        break;
      case '\\':
        scratch_ += '\\';
        break;
      case '/':
        scratch_ += '/';
        break;
      case 'b':
        scratch_ += '\b';
        break;
      case 'f':
        scratch_ += '\f';
        break;
      case 'n':
        scratch_ += '\n';
        break;
      case 'r':
        scratch_ += '\r';
        break;
      case 't':
        scratch_ += '\t';
        break;
      case 'u': {
        // Keeps hex4 from reading past end_. In a complete string the fifth byte is at the least
        // the closing quote.
        if (!unicode_ready(code)) {
          return Fail(code,
                      fmt::format(messages::kInvalidEscape, std::string_view(code, end_ - code)));
        }
        int unit = hex4(code + 1);
        if (unit < 0) {
          return Fail(code, fmt::format(messages::kInvalidEscape, std::string_view(code, 5)));
        }
        char32_t rune = static_cast<char32_t>(unit);
        // A high surrogate followed by an escaped low surrogate is one code
        // point; any other surrogate decodes as U+FFFD.
        Iter next = code + 5;
        if (unit >= 0xD800 && unit <= 0xDBFF && end_ - next >= 2 && next[0] == '\\' &&
            next[1] == 'u' && unicode_ready(next + 1)) {
          int low = hex4(next + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                   (static_cast<char32_t>(low) - 0xDC00);
            p = next + 6;
            support::AppendRune(scratch_, rune);
            continue;
          }
        }
        support::AppendRune(scratch_, rune);
        p = code + 5;
        continue;
      }
      default: {
        size_t width = support::DecodeRune({code, static_cast<size_t>(end_ - code)}).size;
        return Fail(code, fmt::format(messages::kInvalidEscape, std::string_view(code, width)));
      }
    }
    p = code + 1;
  }
  // Decoded text must move to the arena, because scratch_ is cleared by the next string.
  std::string_view value =
      escaped ? arena_.Copy(scratch_) : std::string_view(content, static_cast<size_t>(p - content));
  token_.position = position;
  // The offset still points at the opening quote, although the position is one column after it.
  return Emit(TokenKind::kString, start, p + 1, value);
}

const Token& Lexer::ReadBlockString(Iter start) {
  // Fixed before the loop, so a string over several lines is located where it opens, even though
  // StartLine moves line_ on.
  Position position = token_.position;
  position.column += 3;
  Iter p = start + 3;
  scratch_.clear();
  for (;;) {
    if (p == end_) {
      return Fail(p, std::string(messages::kUnterminatedString));
    }
    char c = *p;
    if (c == '"' && end_ - p >= 3 && p[1] == '"' && p[2] == '"') {
      break;
    }
    // All four bytes go at once; passing over the backslash alone would let the quotes after it
    // end the string.
    if (c == '\\' && end_ - p >= 4 && p[1] == '"' && p[2] == '"' && p[3] == '"') {
      scratch_ += "\"\"\"";
      p += 4;
      continue;
    }
    if (c == '\n' || c == '\r') {
      // Each kind of line break becomes one line feed, the only separator BlockStringValue looks
      // for.
      scratch_ += '\n';
      ++p;
      if (c == '\r' && p < end_ && *p == '\n') {
        ++p;
      }
      StartLine(p);
      continue;
    }
    if (!CheckStringCharacter(p)) {
      return token_;
    }
    wide_ |= static_cast<unsigned char>(c) >= 0x80;
    scratch_ += c;
    ++p;
  }
  // A string apart from scratch_, which BlockStringValue is still reading while it writes. It ends
  // with this call, hence the copy into the arena.
  std::string value;
  BlockStringValue(scratch_, value);
  token_.position = position;
  return Emit(TokenKind::kBlockString, start, p + 3, arena_.Copy(value));
}

std::string_view TokenKindText(TokenKind kind) {
  switch (kind) {
    case TokenKind::kEof:
      return "<EOF>";
    case TokenKind::kBang:
      return "!";
    case TokenKind::kDollar:
      return "$";
    case TokenKind::kAmp:
      return "&";
    case TokenKind::kParenL:
      return "(";
    case TokenKind::kParenR:
      return ")";
    case TokenKind::kSpread:
      return "...";
    case TokenKind::kColon:
      return ":";
    case TokenKind::kEquals:
      return "=";
    case TokenKind::kAt:
      return "@";
    case TokenKind::kBracketL:
      return "[";
    case TokenKind::kBracketR:
      return "]";
    case TokenKind::kBraceL:
      return "{";
    case TokenKind::kPipe:
      return "|";
    case TokenKind::kBraceR:
      return "}";
    case TokenKind::kName:
      return "Name";
    case TokenKind::kInt:
      return "Int";
    case TokenKind::kFloat:
      return "Float";
    case TokenKind::kString:
      return "String";
    case TokenKind::kBlockString:
      return "BlockString";
    case TokenKind::kComment:
      return "Comment";
    // Has no text of its own and shares the fallback below.
    case TokenKind::kInvalid:
      break;
  }
  return "Invalid";
}

}  // namespace orv::gql
