/*
 * Turns a Value tree, or JSON text that already exists, into compact output appended to a caller's
 * string. AppendJson walks the tree with its own stack of frames, writing brackets, commas and
 * names itself and handing leaves and empty containers to AppendScalar. Strings and member names
 * go through AppendJsonString, which sorts bytes by a lookup table and copies unescaped stretches
 * in one piece. AppendCompactJson does not parse into a Value; it only tracks whether it is inside
 * a string.
 */
#include "support/json_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace orv::support {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copied as is; 1: ASCII that needs an escape; 2: first byte of non-ASCII.
constexpr std::array<std::uint8_t, 256> MakeStringClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = 1;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) classes[c] = 1;
  for (int c = 0x80; c < 0x100; ++c) classes[c] = 2;
  return classes;
}
// Has an entry for each possible byte value, so an unsigned char can index it without a range
// check.
constexpr std::array<std::uint8_t, 256> kStringClasses = MakeStringClasses();

// Length of the valid UTF-8 sequence at p, or 0 when the byte at p starts none
// (the same acceptance as DecodeRune).
inline std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned c0 = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  auto cont = [](unsigned c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
  // Below 0xC2 lie ASCII, continuation bytes, and 0xC0 and 0xC1, which could only start overlong
  // forms. ASCII also gives 0 here, so callers must sort it out first.
  if (c0 < 0xC2) return 0;
  if (c0 < 0xE0) return left >= 2 && cont(p[1], 0x80, 0xBF) ? 2 : 0;
  if (c0 < 0xF0) {
    // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
    // would encode a surrogate, U+D800 to U+DFFF.
    const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c0 == 0xED ? 0x9F : 0xBF;
    return left >= 3 && cont(p[1], lo, hi) && cont(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (c0 < 0xF5) {
    // The same narrowing for four bytes: 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 at
    // most 0x8F to stay within U+10FFFF.
    const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF;
    return left >= 4 && cont(p[1], lo, hi) && cont(p[2], 0x80, 0xBF) && cont(p[3], 0x80, 0xBF) ? 4
                                                                                               : 0;
  }
  return 0;
}

void AppendEscapedAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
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
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
      return;
    }
  }
}

void AppendNumber(std::string& out, const std::string& text) {
  // A number with no text is written as 0, since nothing at all would leave the JSON invalid.
  if (text.empty()) {
    out.push_back('0');
  } else {
    out += text;
  }
}

void AppendScalar(std::string& out, const Value& value) {
  switch (value.Type()) {
    case JsonType::kNull:
      out += "null";
      return;
    case JsonType::kBool:
      out += value.AsBool() ? "true" : "false";
      return;
    case JsonType::kNumber:
      AppendNumber(out, value.AsNumber());
      return;
    case JsonType::kString:
      AppendJsonString(out, value.AsString());
      return;
    // AppendJson sends only empty arrays and objects here, so the fixed text is complete.
    case JsonType::kArray:
      out += "[]";
      return;
    case JsonType::kObject:
      out += "{}";
      return;
    case JsonType::kOpaque:
      out += "null";
      return;
  }
}

}  // namespace

// `text` must not point into `out`, whose buffer may move as it grows.
void AppendJsonString(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  // Start of the bytes passed over but not yet copied. For a<b, the a is copied on reaching '<',
  // the escape follows, and run restarts at b, which the append after the loop writes.
  const auto* run = p;
  while (p < end) {
    const std::uint8_t kind = kStringClasses[*p];
    if (kind == 0) {
      ++p;
      continue;
    }
    if (kind == 2) {
      const std::size_t length = Utf8Length(p, end);
      if (length == 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        p += 3;
        run = p;
      } else if (length != 0) {
        p += length;
      } else {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        out += "\\ufffd";
        ++p;
        run = p;
      }
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    AppendEscapedAscii(out, *p);
    ++p;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  out.push_back('"');
}

void AppendJson(std::string& out, const Value& value, JsonWriteOptions options) {
  // An explicit stack keeps deep values off the call stack.
  struct Frame {
    const Value* container;
    // Position of the next child to write; for a sorted object it indexes `order`, not the
    // members.
    std::size_t next = 0;
    std::vector<std::uint32_t> order;  // member indexes in name order, when sorting
  };
  // True only for containers with children, so each frame pushed has at least one child to write.
  auto is_open_container = [](const Value& v) {
    if (const Array* items = v.IfArray()) return !items->empty();
    if (const Object* members = v.IfObject()) return !members->Empty();
    return false;
  };
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    Frame frame{&v, 0, {}};
    if (const Object* members = v.IfObject()) {
      out.push_back('{');
      if (options.sort_keys && members->Size() > 1) {
        frame.order.resize(members->Size());
        for (std::uint32_t i = 0; i < frame.order.size(); ++i) frame.order[i] = i;
        const auto& list = members->Members();
        // Sorts indexes and leaves the Value untouched; members with equal names keep their own
        // order.
        std::stable_sort(
            frame.order.begin(), frame.order.end(),
            [&list](std::uint32_t a, std::uint32_t b) { return list[a].name < list[b].name; });
      }
    } else {
      out.push_back('[');
    }
    stack.push_back(std::move(frame));
  };
  if (!is_open_container(value)) {
    AppendScalar(out, value);
    return;
  }
  open(value);
  // Each turn either closes the top container or writes one child. `next` moves on before a child
  // is opened, so the parent resumes at the following child once that frame is popped.
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Value* child = nullptr;
    if (const Array* items = frame.container->IfArray()) {
      if (frame.next == items->size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (frame.next != 0) out.push_back(',');
      child = &(*items)[frame.next++];
    } else {
      const Object& members = frame.container->AsObject();
      if (frame.next == members.Size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (frame.next != 0) out.push_back(',');
      // `order` is empty when sorting is off or there is a single member; the members' own order
      // then applies.
      const std::size_t index = frame.order.empty() ? frame.next : frame.order[frame.next];
      ++frame.next;
      const Member& member = members.Members()[index];
      AppendJsonString(out, member.name);
      out.push_back(':');
      child = &member.value;
    }
    if (is_open_container(*child)) {
      open(*child);  // may move `frame`; it is not used after this
    } else {
      AppendScalar(out, *child);
    }
  }
}

std::string ToJson(const Value& value, JsonWriteOptions options) {
  std::string out;
  AppendJson(out, value, options);
  return out;
}

void AppendCompactJson(std::string& out, std::string_view json) {
  out.reserve(out.size() + json.size());
  const auto* p = reinterpret_cast<const unsigned char*>(json.data());
  const auto* const end = p + json.size();
  const auto* run = p;
  bool in_string = false;
  auto flush = [&](const unsigned char* to) {
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(to - run));
  };
  while (p < end) {
    const unsigned char c = *p;
    if (in_string) {
      if (c == '\\') {
        // Passes the escaped byte along with the backslash, so \" does not end the string. A
        // backslash as the last byte moves one step, keeping p from running past end.
        p += (end - p >= 2) ? 2 : 1;
        continue;
      }
      if (c == '"') {
        in_string = false;
      } else if (c == '<' || c == '>' || c == '&') {
        flush(p);
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
        run = ++p;
        continue;
      } else if (c == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        flush(p);
        out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        p += 3;
        run = p;
        continue;
      }
      ++p;
      continue;
    }
    // Reached only outside strings: the bytes before the white space are copied and run restarts
    // after it, so [1, 2] becomes [1,2].
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      flush(p);
      run = ++p;
      continue;
    }
    if (c == '"') in_string = true;
    ++p;
  }
  // Copies what is left since the last escape or white space; without either, that is the whole
  // text.
  flush(p);
}

}  // namespace orv::support
