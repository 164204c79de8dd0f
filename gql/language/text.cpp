/*
 * Builds the strings that messages show for tokens, values and types. The Append functions add to
 * the caller's string and recurse through nested lists, objects and list types, so one buffer
 * serves the whole tree; ValueText and TypeText wrap them with a fresh string. For parsed input
 * the recursion is bounded by kMaxNestingDepth.
 */
#include "gql/language/text.h"

#include "support/text.h"

namespace orv::gql {

std::string TokenDescription(const Token& token) {
  std::string out(TokenKindText(token.kind));
  switch (token.kind) {
    case TokenKind::kName:
    case TokenKind::kInt:
    case TokenKind::kFloat:
    case TokenKind::kString:
    // String tokens hold decoded content, so quoting has to escape it again.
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
    // A block string comes out in the ordinary quoted form, so a line break in it shows as \n.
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
  // A non-null item marks a list type, whose name is not used. For [ID!]! the inner call writes
  // ID! between the brackets and the outer call adds the last mark.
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
