#include "support/media_type.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orv::support {
namespace {

// Length of the Unicode white-space character (White_Space property, as
// clients' libraries trim it) that starts at `text[at]`; 0 when none does.
std::size_t SpaceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned char c = byte(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && byte(1) == 0x80) {
    const unsigned char last = byte(2);
    if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view TrimLeftSpace(std::string_view text) {
  std::size_t at = 0;
  while (std::size_t length = SpaceAt(text, at)) at += length;
  return text.substr(at);
}

std::string_view TrimRightSpace(std::string_view text) {
  for (;;) {
    bool trimmed = false;
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
      if (SpaceAt(text, text.size() - length) == length) {
        text.remove_suffix(length);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) return text;
  }
}

std::string_view TrimSpace(std::string_view text) {
  return TrimRightSpace(TrimLeftSpace(text));
}

bool IsSeparator(char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
      return true;
    default:
      return false;
  }
}

bool IsTokenChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F && !IsSeparator(c);
}

// Splits `text` into its leading token and the rest.
std::pair<std::string_view, std::string_view> ConsumeToken(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && IsTokenChar(text[end])) ++end;
  return {text.substr(0, end), text.substr(end)};
}

// Lower case as Unicode simple case mapping gives it, for the characters that
// can end up in a valid type: ASCII letters, and the two non-ASCII letters
// whose lower case is an ASCII letter (U+0130 to "i", U+212A KELVIN SIGN to "k").
std::string LowerType(std::string_view text) {
  std::string lower;
  lower.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      lower += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 2) == "\xC4\xB0") {
      lower += 'i';
      i += 1;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      lower += 'k';
      i += 2;
    } else {
      lower += c;
    }
  }
  return lower;
}

bool IsValidType(std::string_view type) {
  auto [first, rest] = ConsumeToken(type);
  if (first.empty()) return false;
  if (rest.empty()) return true;
  if (rest.front() != '/') return false;
  auto [second, tail] = ConsumeToken(rest.substr(1));
  return !second.empty() && tail.empty();
}

// A token, or a quoted string without its quotes. `ok` is false when neither
// starts `text`.
struct Value {
  std::string text;
  std::string_view rest;
  bool ok = false;
};

Value ConsumeValue(std::string_view text) {
  if (text.empty()) return {};
  if (text.front() != '"') {
    auto [token, rest] = ConsumeToken(text);
    return {std::string(token), rest, !token.empty()};
  }
  std::string unquoted;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return {std::move(unquoted), text.substr(i + 1), true};
    // Browsers in some modes send full Windows paths without escaping their
    // backslashes ("C:\dir\file.txt"); an escape is honoured only before a
    // separator, which a conforming sender needs to escape.
    if (c == '\\' && i + 1 < text.size() && IsSeparator(text[i + 1])) {
      unquoted += text[i + 1];
      ++i;
      continue;
    }
    if (c == '\r' || c == '\n') return {};
    unquoted += c;
  }
  return {};  // no closing quote
}

struct Param {
  std::string name;
  std::string value;
  std::string_view rest;
  bool ok = false;
};

// "; name=value" at the start of `text`.
Param ConsumeParam(std::string_view text) {
  std::string_view rest = TrimLeftSpace(text);
  if (rest.empty() || rest.front() != ';') return {};
  rest = TrimLeftSpace(rest.substr(1));
  auto [name, after_name] = ConsumeToken(rest);
  if (name.empty()) return {};
  rest = TrimLeftSpace(after_name);
  if (rest.empty() || rest.front() != '=') return {};
  Value value = ConsumeValue(TrimLeftSpace(rest.substr(1)));
  if (!value.ok) return {};
  return {LowerType(name), std::move(value.text), value.rest, true};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
      return std::nullopt;
    }
    decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return decoded;
}

// RFC 2231 extended value: charset'language'percent-encoded-text.
std::optional<std::string> DecodeExtendedValue(std::string_view text) {
  const std::size_t first = text.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string charset = LowerType(text.substr(0, first));
  if (charset != "us-ascii" && charset != "utf-8") return std::nullopt;
  return PercentDecode(text.substr(second + 1));
}

using Params = std::map<std::string, std::string, std::less<>>;

// Joins the RFC 2231 pieces of one parameter (all named `base*...`) into the
// plain parameter `base`.
void StitchPieces(const std::string& base, const Params& pieces, Params& parameters) {
  if (auto single = pieces.find(base + "*"); single != pieces.end()) {
    if (auto decoded = DecodeExtendedValue(single->second)) parameters[base] = std::move(*decoded);
    return;
  }
  std::string joined;
  bool found = false;
  for (std::size_t n = 0;; ++n) {
    const std::string plain = base + "*" + std::to_string(n);
    if (auto piece = pieces.find(plain); piece != pieces.end()) {
      found = true;
      joined += piece->second;
      continue;
    }
    auto piece = pieces.find(plain + "*");
    if (piece == pieces.end()) break;
    found = true;
    // Only the first piece names a charset; later encoded pieces are bare
    // percent-encoded text.
    auto decoded = n == 0 ? DecodeExtendedValue(piece->second) : PercentDecode(piece->second);
    if (decoded) joined += *decoded;
  }
  if (found) parameters[base] = std::move(joined);
}

}  // namespace

const std::string* MediaType::Parameter(std::string_view name) const {
  auto found = parameters.find(name);
  return found == parameters.end() ? nullptr : &found->second;
}

std::optional<MediaType> ParseMediaType(std::string_view value) {
  const std::size_t semicolon = value.find(';');
  const std::string_view base = value.substr(0, semicolon);
  MediaType result;
  result.type = LowerType(TrimSpace(base));
  if (!IsValidType(result.type)) return std::nullopt;

  // Pieces of RFC 2231 parameters by the name before their first "*".
  std::map<std::string, Params, std::less<>> pieces;
  std::string_view rest = value.substr(base.size());
  while (!rest.empty()) {
    rest = TrimLeftSpace(rest);
    if (rest.empty()) break;
    Param param = ConsumeParam(rest);
    if (!param.ok) {
      if (TrimSpace(rest) == ";") break;
      return std::nullopt;
    }
    Params* target = &result.parameters;
    if (std::size_t star = param.name.find('*'); star != std::string::npos) {
      target = &pieces[param.name.substr(0, star)];
    }
    auto [slot, inserted] = target->try_emplace(param.name, param.value);
    if (!inserted && slot->second != param.value) return std::nullopt;
    rest = param.rest;
  }
  for (const auto& [base_name, base_pieces] : pieces) {
    StitchPieces(base_name, base_pieces, result.parameters);
  }
  return result;
}

}  // namespace orv::support
