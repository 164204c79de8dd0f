#pragma once

#include <string>
#include <string_view>

#include "gql/language/ast.h"
#include "gql/language/token.h"
#include "support/text.h"

// The text forms by which messages show tokens, values and types.
namespace orv::gql {

// text in double quotes with backslash escapes: \" and \\; \a \b \f \n \r \t
// \v; other unprintable characters as \xHH (also bytes that are not UTF-8),
// \uHHHH or \UHHHHHHHH. Printable characters (letters, marks, numbers,
// punctuation, symbols and the ASCII space), non-ASCII ones included, stay.
using support::AppendQuoted;
using support::Quote;

// A token as parser messages name it: the kind's display text, then for names,
// numbers and strings a space and the quoted value: Name "mutate", "$", "<EOF>".
std::string TokenDescription(const Token& token);

// A value as written back: $name; numbers, booleans, enum values and null as
// written; strings quoted; [a,b] and {name:value,...} without spaces. Also the
// text of introspection default values.
std::string ValueText(const Value& value);
void AppendValueText(std::string& out, const Value& value);

// A type reference as written: Human, [Human]!, [ID!]!.
std::string TypeText(const TypeRef& type);
void AppendTypeText(std::string& out, const TypeRef& type);

}  // namespace orv::gql
