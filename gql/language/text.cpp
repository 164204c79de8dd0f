#include "gql/language/text.h"

#include <unicode/uchar.h>

#include "gql/language/utf8.h"

namespace orv::gql {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsPrintable(char32_t code) {
  if (code < 0x80) {
    return code >= 0x20 && code < 0x7F;
  }
  constexpr uint32_t kPrintable =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(code)) & kPrintable) != 0;
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xF];
  }
}

void AppendEscaped(std::string& out, char32_t code) {
  if (code == '"' || code == '\\') {
    out += '\\';
    out += static_cast<char>(code);
    return;
  }
  if (IsPrintable(code)) {
    utf8::Append(out, code);
    return;
  }
  switch (code) {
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
  if (code < 0x20 || code == 0x7F) {
    out += "\\x";
    AppendHex(out, code, 2);
  } else if (code < 0x10000) {
    out += "\\u";
    AppendHex(out, code, 4);
  } else {
    out += "\\U";
    AppendHex(out, code, 8);
  }
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
      AppendEscaped(out, byte);
      text.remove_prefix(1);
      continue;
    }
    utf8::Rune rune = utf8::Decode(text);
    if (rune.code == utf8::kReplacement && rune.width == 1) {
      out += "\\x";
      AppendHex(out, byte, 2);
    } else {
      AppendEscaped(out, rune.code);
    }
    text.remove_prefix(static_cast<size_t>(rune.width));
  }
  out += '"';
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(out, text);
  return out;
}

std::string TokenDescription(const Token& token) {
  std::string out(TokenKindText(token.kind));
  switch (token.kind) {
    case TokenKind::kName:
    case TokenKind::kInt:
    case TokenKind::kFloat:
    case TokenKind::kString:
    case TokenKind::kBlockString:
      out += ' ';
      AppendQuoted(out, token.value);
      break;
    default:
      break;
  }
  return out;
}

void AppendValueText(std::string& out, const Value& value) {
  switch (value.kind) {
    case ValueKind::kVariable:
      out += '$';
      out += value.text;
      return;
    case ValueKind::kString:
    case ValueKind::kBlockString:
      AppendQuoted(out, value.text);
      return;
    case ValueKind::kList: {
      out += '[';
      bool first = true;
      for (const Value* item : value.items) {
        if (!first) {
          out += ',';
        }
        first = false;
        AppendValueText(out, *item);
      }
      out += ']';
      return;
    }
    case ValueKind::kObject: {
      out += '{';
      bool first = true;
      for (const ObjectField* field : value.fields) {
        if (!first) {
          out += ',';
        }
        first = false;
        out += field->name;
        out += ':';
        AppendValueText(out, *field->value);
      }
      out += '}';
      return;
    }
    case ValueKind::kInt:
    case ValueKind::kFloat:
    case ValueKind::kBoolean:
    case ValueKind::kNull:
    case ValueKind::kEnum:
      out += value.text;
      return;
  }
}

std::string ValueText(const Value& value) {
  std::string out;
  AppendValueText(out, value);
  return out;
}

void AppendTypeText(std::string& out, const TypeRef& type) {
  if (type.item != nullptr) {
    out += '[';
    AppendTypeText(out, *type.item);
    out += ']';
  } else {
    out += type.name;
  }
  if (type.non_null) {
    out += '!';
  }
}

std::string TypeText(const TypeRef& type) {
  std::string out;
  AppendTypeText(out, type);
  return out;
}

}  // namespace orv::gql
