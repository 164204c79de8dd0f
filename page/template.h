#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json_writer.h"

namespace orv::page {

// The value of one template parameter: a text, or a flag for conditionals.
using TemplateValue = std::variant<std::string_view, bool>;

// A template that cannot be compiled: malformed actions, unknown names, or a
// parameter in a place where no escaper is known.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An HTML template with contextual escaping. Compiling reads the literal text
// as a browser would (element text, tags, quoted attributes, URLs, script) and
// picks an escaper for every parameter from the place it stands, so a value
// can never leave the context it was written for.
//
// Actions:
//   {{name}}                  the parameter, escaped for its context
//   {{if name}} ... {{end}}   a conditional (a text is true when non-empty)
//   {{if name}} ... {{else}} ... {{end}}
// "{{- " trims the white space before an action, " -}}" the white space after.
//
// Both branches of a conditional must leave the document in the same context.
class Template {
 public:
  // Throws TemplateError. Parameters are referred to by the index of their name.
  static Template Compile(std::string_view text, std::span<const std::string_view> names);

  // values[i] is the value of names[i]; a missing value renders as the empty text.
  std::string Render(std::span<const TemplateValue> values) const;

  enum class Escaper : std::uint8_t {
    kHtml,              // element text and quoted non-URL attribute values
    kUrlPathThenHtml,   // inside a URL attribute, before its query
    kUrlQueryThenHtml,  // inside a URL attribute, in its query or fragment
    kJsValue,           // a JavaScript expression inside a script element
  };

 private:
  struct Op {
    enum class Kind : std::uint8_t { kLiteral, kValue, kJumpUnless, kJump };
    Kind kind = Kind::kLiteral;
    Escaper escaper = Escaper::kHtml;
    std::size_t parameter = 0;  // kValue, kJumpUnless
    std::size_t target = 0;     // kJumpUnless, kJump: index of the next op to run
    std::string text;           // kLiteral
  };

  friend class TemplateCompiler;
  std::vector<Op> ops_;
};

// The escapers, usable on their own.
void AppendHtmlEscaped(std::string& out, std::string_view text);
void AppendUrlNormalized(std::string& out, std::string_view text);
void AppendUrlEscaped(std::string& out, std::string_view text);
// A JSON string with the HTML-safe escapes, which is also a JavaScript string literal.
using support::AppendJsonString;

}  // namespace orv::page
