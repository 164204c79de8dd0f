/*
 * Guesses a Content-Type from the start of a body by trying signatures in a fixed order, the first
 * match deciding. HTML tags and the XML declaration are looked for after leading white space,
 * while the exact signatures must begin at the very first byte. When nothing matches, a scan for
 * control bytes chooses between binary and plain text. The functions share no state, and the
 * results are views of string literals, so they stay valid whatever happens to the body.
 */
#include "server/sniff.h"

#include <algorithm>
#include <array>

namespace orv::server {
namespace {

constexpr std::size_t kSniffLength = 512;

bool IsWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

std::string_view SkipWhitespace(std::string_view data) {
  while (!data.empty() && IsWhitespace(data.front())) data.remove_prefix(1);
  return data;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// An HTML tag opening the document: "<TAG" in any case, then a space or ">".
bool StartsWithTag(std::string_view data, std::string_view tag) {
  // The byte after the tag must exist too, so a body that ends right after "<B" is no match. That
  // byte also keeps "<B" from matching "<BR>", where it is 'R'.
  if (data.size() < tag.size() + 1) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (UpperAscii(data[i]) != tag[i]) return false;
  }
  const char next = data[tag.size()];
  return next == ' ' || next == '>';
}

struct Exact {
  std::string_view prefix;
  std::string_view type;
};

// Entries must be in upper case, because StartsWithTag folds only the body's bytes.
constexpr std::array<std::string_view, 17> kHtmlTags = {"<!DOCTYPE HTML",
                                                        "<HTML",
                                                        "<HEAD",
                                                        "<SCRIPT",
                                                        "<IFRAME",
                                                        "<H1",
                                                        "<DIV",
                                                        "<FONT",
                                                        "<TABLE",
                                                        "<A",
                                                        "<STYLE",
                                                        "<TITLE",
                                                        "<B",
                                                        "<BODY",
                                                        "<BR",
                                                        "<P",
                                                        "<!--"};

// The wasm entry gives its length because its first byte is NUL: a view made from the bare literal
// would be empty, and an empty prefix matches every body.
constexpr std::array<Exact, 12> kExact = {{
    {"%PDF-", "application/pdf"},
    {"%!PS-Adobe-", "application/postscript"},
    {"\xFE\xFF", "text/plain; charset=utf-16be"},
    {"\xFF\xFE", "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\x89PNG\x0D\x0A\x1A\x0A", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"\x1F\x8B\x08", "application/x-gzip"},
    {"PK\x03\x04", "application/zip"},
    {std::string_view("\x00\x61\x73\x6D", 4), "application/wasm"},
}};

// Tab, line feed, form feed, carriage return and escape (0x1B) count as text, and so does every
// byte from 0x20 up, so UTF-8 passes.
bool IsBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view DetectContentType(std::string_view body) {
  const std::string_view data = body.substr(0, kSniffLength);
  const std::string_view trimmed = SkipWhitespace(data);
  for (const std::string_view tag : kHtmlTags) {
    if (StartsWithTag(trimmed, tag)) return "text/html; charset=utf-8";
  }
  if (trimmed.starts_with("<?xml")) return "text/xml; charset=utf-8";
  for (const Exact& signature : kExact) {
    if (data.starts_with(signature.prefix)) return signature.type;
  }
  // An empty body has no binary byte and so ends up as plain text.
  const bool binary = std::any_of(
      data.begin(), data.end(), [](char c) { return IsBinaryByte(static_cast<unsigned char>(c)); });
  return binary ? "application/octet-stream" : "text/plain; charset=utf-8";
}

}  // namespace orv::server
