/*
 * Compiles templates with {{...}} actions into a flat list of ops, and renders them by running
 * that list over the values. The compiler cuts the text at its actions and moves one Context over
 * the literals in turn, so at a parameter it knows whether the value lands in element text, an
 * attribute, a URL or a script, and fixes the escaper there. A place without a fitting escaper
 * throws TemplateError. Rendering therefore does not look at the markup again: it uses the escaper
 * stored in the op and follows the jumps left by conditionals.
 */
#include "page/template.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace orv::page {
namespace {

// Where the template's literal text leaves the document, as far as escaping
// needs to know.
enum class State : std::uint8_t {
  kText,           // element content
  kRcdata,         // content of title or textarea: text, up to its end tag
  kRawText,        // content of style and the like: no parameters allowed
  kTagName,        // after "<" or "</" and the first letter of the name
  kTag,            // inside a tag, between attributes
  kAttrName,       // reading an attribute name
  kAfterAttrName,  // after an attribute name, before "=" or the next one
  kBeforeValue,    // after "="
  kAttrValue,      // inside a quoted attribute value
  kUnquotedValue,  // inside an unquoted attribute value
  kComment,        // <!-- ... -->
  kDeclaration,    // <!DOCTYPE ...>, <? ...>, </ followed by a non-letter
  kScript,         // content of a script element
};

// A parameter in a kPlain value is HTML-escaped, in a kUrl value its escaper depends on UrlPart,
// and in a kUnsafe value it is refused.
enum class AttrKind : std::uint8_t { kPlain, kUrl, kUnsafe };
// kStart lasts until the first character that is not a space. A "?" or "#" moves on to kQuery,
// which lasts until the closing quote.
enum class UrlPart : std::uint8_t { kStart, kPath, kQuery };
enum class JsState : std::uint8_t {
  kCode,
  kDoubleQuoted,
  kSingleQuoted,
  kTemplateLiteral,
  kRegExp,
  kRegExpClass,
  kLineComment,
  kBlockComment,
};

// What Scan carries from one literal to the next. Equality compares every field, and both ways
// through a conditional must end equal, so the fields of a finished attribute have to be reset or
// equal positions would compare as different.
struct Context {
  State state = State::kText;
  bool end_tag = false;   // the tag being read closes an element
  std::string element;    // tag name being read, or the raw-text element we are in
  std::string attribute;  // attribute being read or whose value we are in
  AttrKind attr_kind = AttrKind::kPlain;
  char quote = 0;
  UrlPart url_part = UrlPart::kStart;
  JsState js = JsState::kCode;
  bool js_slash_divides = false;  // a "/" in code is division, not a regexp
  bool operator==(const Context&) const = default;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsJsIdentifierPart(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Expects the name in lower case, as Scan stores it. The URL names are tested first; a name with a
// colon, such as "xlink:href", ends up kUnsafe.
AttrKind KindOf(std::string_view attribute) {
  static constexpr std::array<std::string_view, 14> kUrlAttributes = {
      "action", "background", "cite",     "codebase", "data",   "formaction", "href",
      "icon",   "longdesc",   "manifest", "ping",     "poster", "src",        "usemap"};
  if (std::find(kUrlAttributes.begin(), kUrlAttributes.end(), attribute) != kUrlAttributes.end()) {
    return AttrKind::kUrl;
  }
  // Event handlers hold script, style holds CSS, srcset holds a URL list:
  // none of them has an escaper here.
  if (attribute.starts_with("on") || attribute == "style" || attribute == "srcset" ||
      attribute.find(':') != std::string_view::npos) {
    return AttrKind::kUnsafe;
  }
  return AttrKind::kPlain;
}

[[noreturn]] void Fail(std::string_view what) {
  throw TemplateError("template: " + std::string(what));
}

// Case-insensitive "</name" followed by a character that ends a tag name.
// Returns nullopt when the literal ends too early to tell.
std::optional<bool> EndTagAt(std::string_view text, std::size_t i, std::string_view name) {
  const std::size_t needed = 2 + name.size() + 1;
  // A mismatch answers false at once, so only text that matches up to its end is undecided. For
  // "title" 8 characters are needed: "<b" gives false, "</tit" gives nullopt.
  for (std::size_t k = 0; k < needed; ++k) {
    if (i + k >= text.size()) return std::nullopt;
    const char c = text[i + k];
    if (k == 0 && c != '<') return false;
    if (k == 1 && c != '/') return false;
    if (k >= 2 && k < needed - 1 && Lower(c) != name[k - 2]) return false;
    if (k == needed - 1) return IsSpace(c) || c == '/' || c == '>';
  }
  return false;
}

void EnterElementContent(Context& c) {
  c.attribute.clear();
  c.quote = 0;
  if (c.end_tag) {
    c = Context{};
    return;
  }
  // The name is moved out first because resetting the context would erase it. A "/" before the ">"
  // plays no part: "<script/>" enters script content just like "<script>".
  const std::string element = std::move(c.element);
  c = Context{};
  if (element == "script") {
    c.state = State::kScript;
  } else if (element == "title" || element == "textarea") {
    c.state = State::kRcdata;
  } else if (element == "style" || element == "xmp" || element == "iframe" ||
             element == "noembed" || element == "noframes" || element == "plaintext") {
    c.state = State::kRawText;
  } else {
    return;
  }
  c.element = element;
}

// Advances over one piece of script text starting at i; returns the new index.
std::size_t ScanScript(Context& c, std::string_view text, std::size_t i) {
  const char ch = text[i];
  // Looks one character ahead, and fails at the end of the literal, where the character that
  // follows is not known at compile time.
  const auto next = [&]() -> char {
    if (i + 1 >= text.size())
      Fail("an escape or comment in a script may not be split by an action");
    return text[i + 1];
  };
  switch (c.js) {
    case JsState::kCode:
      if (ch == '"') {
        c.js = JsState::kDoubleQuoted;
      } else if (ch == '\'') {
        c.js = JsState::kSingleQuoted;
      } else if (ch == '`') {
        c.js = JsState::kTemplateLiteral;
      } else if (ch == '/') {
        const char n = next();
        if (n == '/') {
          c.js = JsState::kLineComment;
          return i + 2;
        }
        if (n == '*') {
          c.js = JsState::kBlockComment;
          return i + 2;
        }
        // In "a / b" the "a" sets the flag, the space keeps it and the slash divides; in "= /b/"
        // the "=" clears it, so the slash opens a regexp. An operand must follow a division, hence
        // the reset.
        if (c.js_slash_divides) {
          c.js_slash_divides = false;
        } else {
          c.js = JsState::kRegExp;
        }
      } else if (IsJsIdentifierPart(ch) || ch == ')' || ch == ']') {
        c.js_slash_divides = true;
      } else if (!IsSpace(ch)) {
        c.js_slash_divides = false;
      }
      return i + 1;
    case JsState::kDoubleQuoted:
    case JsState::kSingleQuoted:
    case JsState::kTemplateLiteral:
      if (ch == '\\') {
        next();
        return i + 2;
      }
      if (c.js == JsState::kTemplateLiteral && ch == '$' && next() == '{') {
        Fail("template literal substitutions are not supported");
      }
      if ((ch == '"' && c.js == JsState::kDoubleQuoted) ||
          (ch == '\'' && c.js == JsState::kSingleQuoted) ||
          (ch == '`' && c.js == JsState::kTemplateLiteral)) {
        c.js = JsState::kCode;
        // A closed string is an operand, so a "/" after it divides.
        c.js_slash_divides = true;
      }
      return i + 1;
    case JsState::kRegExp:
    case JsState::kRegExpClass:
      if (ch == '\\') {
        next();
        return i + 2;
      }
      // Inside a class a "/" does not end the regexp: "/[/]/" is closed by its last slash.
      if (c.js == JsState::kRegExp && ch == '[')
        c.js = JsState::kRegExpClass;
      else if (c.js == JsState::kRegExpClass && ch == ']')
        c.js = JsState::kRegExp;
      else if (c.js == JsState::kRegExp && ch == '/') {
        c.js = JsState::kCode;
        c.js_slash_divides = true;
      }
      return i + 1;
    case JsState::kLineComment:
      if (ch == '\n') c.js = JsState::kCode;
      return i + 1;
    case JsState::kBlockComment:
      if (ch == '*' && next() == '/') {
        c.js = JsState::kCode;
        return i + 2;
      }
      return i + 1;
  }
  return i + 1;
}

// Moves the context over a piece of literal text.
void Scan(Context& c, std::string_view text) {
  // Each pass moves i forward, and the state stays in c, so a tag opened in one literal can be
  // finished in a later one.
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    switch (c.state) {
      case State::kText:
        if (ch != '<') {
          ++i;
          break;
        }
        if (i + 1 >= text.size()) Fail("a \"<\" may not be followed by an action");
        if (IsAlpha(text[i + 1])) {
          c.state = State::kTagName;
          c.end_tag = false;
          c.element.assign(1, Lower(text[i + 1]));
          i += 2;
        } else if (text[i + 1] == '/') {
          if (i + 2 >= text.size()) Fail("a \"</\" may not be followed by an action");
          if (IsAlpha(text[i + 2])) {
            c.state = State::kTagName;
            c.end_tag = true;
            c.element.assign(1, Lower(text[i + 2]));
            i += 3;
          } else {
            c.state = State::kDeclaration;
            i += 2;
          }
        } else if (text[i + 1] == '!') {
          // substr stops at the end of the text, so "<!-" there may be a comment opener cut in two
          // and fails, while "<!D" cannot become one and starts a declaration.
          const std::string_view rest = text.substr(i, 4);
          if (rest == "<!--") {
            c.state = State::kComment;
            i += 4;
          } else if (std::string_view("<!--").starts_with(rest)) {
            Fail("a comment opener may not be split by an action");
          } else {
            c.state = State::kDeclaration;
            i += 2;
          }
        } else if (text[i + 1] == '?') {
          c.state = State::kDeclaration;
          i += 2;
        } else {
          ++i;
        }
        break;
      case State::kRcdata:
      case State::kRawText:
      case State::kScript: {
        if (ch == '<') {
          // Only the element's own end tag leaves its content. In a script this is tested before
          // ScanScript sees the character, so in "var s = '</script>" the tag wins over the open
          // string, as it does in browsers.
          const std::optional<bool> end = EndTagAt(text, i, c.element);
          if (!end) Fail("an end tag may not be split by an action");
          if (*end) {
            c.state = State::kTagName;
            c.end_tag = true;
            c.js = JsState::kCode;
            c.js_slash_divides = false;
            // Skips "</" and the name but not the character that ends it, which kTagName handles
            // next: for "</title>" i moves by 7, to the ">".
            i += 2 + c.element.size();
            break;
          }
        }
        if (c.state == State::kScript) {
          i = ScanScript(c, text, i);
        } else {
          ++i;
        }
        break;
      }
      case State::kTagName:
        if (IsSpace(ch) || ch == '/') {
          c.state = State::kTag;
        } else if (ch == '>') {
          EnterElementContent(c);
        } else {
          c.element.push_back(Lower(ch));
        }
        ++i;
        break;
      case State::kTag:
        if (ch == '>') {
          EnterElementContent(c);
        } else if (!IsSpace(ch) && ch != '/') {
          c.state = State::kAttrName;
          c.attribute.assign(1, Lower(ch));
        }
        ++i;
        break;
      case State::kAttrName:
      case State::kAfterAttrName:
        if (IsSpace(ch)) {
          c.state = State::kAfterAttrName;
        } else if (ch == '=') {
          c.state = State::kBeforeValue;
        } else if (ch == '>') {
          EnterElementContent(c);
        } else if (ch == '/') {
          c.state = State::kTag;
          c.attribute.clear();
        } else if (c.state == State::kAttrName) {
          c.attribute.push_back(Lower(ch));
        } else {
          c.state = State::kAttrName;
          c.attribute.assign(1, Lower(ch));
        }
        ++i;
        break;
      case State::kBeforeValue:
        if (ch == '"' || ch == '\'') {
          c.state = State::kAttrValue;
          c.quote = ch;
          c.attr_kind = KindOf(c.attribute);
          c.url_part = UrlPart::kStart;
        } else if (ch == '>') {
          EnterElementContent(c);
        } else if (!IsSpace(ch)) {
          // Followed only to find where the value ends. EscaperFor refuses a parameter here, since
          // a space in it would start a new attribute.
          c.state = State::kUnquotedValue;
          c.attr_kind = KindOf(c.attribute);
        }
        ++i;
        break;
      case State::kUnquotedValue:
        if (IsSpace(ch)) {
          c.state = State::kTag;
          c.attribute.clear();
          c.attr_kind = AttrKind::kPlain;
        } else if (ch == '>') {
          EnterElementContent(c);
        }
        ++i;
        break;
      case State::kAttrValue:
        if (ch == c.quote) {
          c.state = State::kTag;
          c.attribute.clear();
          c.attr_kind = AttrKind::kPlain;
          c.quote = 0;
          c.url_part = UrlPart::kStart;
        } else if (c.attr_kind == AttrKind::kUrl) {
          // In href="/a/" a parameter before the closing quote falls in kPath; in href="/s?q=" it
          // falls in kQuery.
          if (ch == '?' || ch == '#') {
            c.url_part = UrlPart::kQuery;
          } else if (c.url_part == UrlPart::kStart && !IsSpace(ch)) {
            c.url_part = UrlPart::kPath;
          }
        }
        ++i;
        break;
      case State::kComment: {
        // Text that ends in "-" or "--" may hold a closer cut in two and fails. In "--->" the
        // first dash is passed over and the other three characters match.
        const std::string_view rest = text.substr(i, 3);
        if (rest == "-->") {
          c.state = State::kText;
          i += 3;
        } else if (ch == '-' && std::string_view("-->").starts_with(rest)) {
          Fail("a comment closer may not be split by an action");
        } else {
          ++i;
        }
        break;
      }
      case State::kDeclaration:
        if (ch == '>') c.state = State::kText;
        ++i;
        break;
    }
  }
}

// The escaper for a parameter at the context; the context after the value.
Template::Escaper EscaperFor(Context& c) {
  // The HTML state stays as it is, so scanning goes on after the value as if it were not there;
  // only the script's slash flag changes.
  switch (c.state) {
    case State::kText:
    case State::kRcdata:
      return Template::Escaper::kHtml;
    case State::kAttrValue:
      if (c.attr_kind == AttrKind::kPlain) return Template::Escaper::kHtml;
      if (c.attr_kind == AttrKind::kUnsafe) {
        Fail("no escaper for a parameter in the attribute \"" + c.attribute + "\"");
      }
      // A value at the start could choose the scheme, such as "javascript:", which none of the
      // escapers prevents.
      if (c.url_part == UrlPart::kStart) Fail("a parameter may not start a URL");
      return c.url_part == UrlPart::kPath ? Template::Escaper::kUrlPathThenHtml
                                          : Template::Escaper::kUrlQueryThenHtml;
    case State::kScript:
      if (c.js != JsState::kCode) {
        Fail("a parameter in a script may stand only where an expression does");
      }
      c.js_slash_divides = true;
      return Template::Escaper::kJsValue;
    default:
      Fail("a parameter may stand only in element text, a quoted attribute value or script");
  }
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The unsigned parameter keeps both indexes within 0 to 15: byte 0xE9 gives "%E9". A negative char
// would shift to a negative index.
void AppendPercent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kUpperHexDigits[c >> 4]);
  out.push_back(kUpperHexDigits[c & 0xF]);
}

bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

// Encodes both kinds of quote, so the result fits element text and either style of quoted
// attribute. An "&" is encoded even where it begins a reference: "&lt;" becomes "&amp;lt;".
void AppendHtmlEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\0':
        out += "\xEF\xBF\xBD";  // U+FFFD, as HTML parsers treat NUL
        break;
      case '"':
        out += "&#34;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '+':
        out += "&#43;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
}

// Keeps the URL's structure and encodes the rest: "a b%20c%" becomes "a%20b%20c%25", since only a
// "%" followed by two hex digits counts as an escape.
void AppendUrlNormalized(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // RFC 3986 reserved characters keep their meaning; the apostrophe and the
    // parentheses are encoded so the URL also survives single-quoted attributes.
    static constexpr std::string_view kKept = "!#$&*+,/:;=?@[]";
    if (IsUnreserved(c) || kKept.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else if (c == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      out.push_back(c);  // already an escape: leave it as it is
    } else {
      AppendPercent(out, static_cast<unsigned char>(c));
    }
  }
}

// Encodes the reserved characters too, so a value stays one piece of a query: "a&b=1" becomes
// "a%26b%3D1". An existing escape is encoded again: "%20" becomes "%2520".
void AppendUrlEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (IsUnreserved(c)) {
      out.push_back(c);
    } else {
      AppendPercent(out, static_cast<unsigned char>(c));
    }
  }
}

// Works in a single pass. Compile moves the result out and leaves the context changed, so an
// object serves for one call; the names are only viewed and must outlive it.
class TemplateCompiler {
 public:
  explicit TemplateCompiler(std::span<const std::string_view> names) : names_(names) {}

  Template Compile(std::string_view text) {
    bool trim_next = false;
    std::size_t pos = 0;
    while (true) {
      const std::size_t open = text.find("{{", pos);
      std::string_view literal =
          text.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos);
      if (trim_next) literal = TrimLeft(literal);
      if (open == std::string_view::npos) {
        AddLiteral(literal);
        break;
      }
      const std::size_t close = text.find("}}", open + 2);
      if (close == std::string_view::npos) Fail("unclosed action");
      std::string_view action = text.substr(open + 2, close - open - 2);
      // The dash needs its space: "{{- end}}" trims the text before it, while "{{-end}}" is looked
      // up as a parameter named "-end".
      if (action.starts_with("- ")) {
        literal = TrimRight(literal);
        action.remove_prefix(2);
      }
      trim_next = action.ends_with(" -");
      if (trim_next) action.remove_suffix(2);
      // The literal goes first, because Action picks the escaper from the context at the literal's
      // end and records positions in the op list.
      AddLiteral(literal);
      Action(TrimRight(TrimLeft(action)));
      pos = close + 2;
    }
    // A branch still open here would leave a jump without its target.
    if (!branches_.empty()) Fail("missing {{end}}");
    if (context_.state != State::kText) Fail("the template ends inside markup");
    return std::move(result_);
  }

 private:
  struct Branch {
    std::size_t jump_unless;              // the conditional's test
    std::optional<std::size_t> jump;      // the jump over the else branch
    Context before;                       // context at {{if}}
    std::optional<Context> then_context;  // context at the end of the first branch
  };

  void AddLiteral(std::string_view literal) {
    if (literal.empty()) return;
    Scan(context_, literal);
    Template::Op op = MakeOp(Template::Op::Kind::kLiteral);
    op.text = literal;
    Emit(std::move(op));
  }

  std::size_t Parameter(std::string_view name) {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) Fail("unknown parameter \"" + std::string(name) + "\"");
    // The position doubles as the index into the values given to Render, so both lists must keep
    // the same order.
    return static_cast<std::size_t>(it - names_.begin());
  }

  static Template::Op MakeOp(Template::Op::Kind kind, std::size_t parameter = 0,
                             Template::Escaper escaper = Template::Escaper::kHtml) {
    Template::Op op;
    op.kind = kind;
    op.parameter = parameter;
    op.escaper = escaper;
    return op;
  }

  std::size_t Emit(Template::Op op) {
    result_.ops_.push_back(std::move(op));
    // An index, unlike a reference, stays good while more ops are appended; Action uses it to fill
    // in jump targets later.
    return result_.ops_.size() - 1;
  }

  void Action(std::string_view action) {
    if (action.empty()) Fail("empty action");
    if (action.starts_with("if ")) {
      const std::size_t parameter = Parameter(TrimLeft(action.substr(3)));
      const std::size_t test = Emit(MakeOp(Template::Op::Kind::kJumpUnless, parameter));
      branches_.push_back(
          {.jump_unless = test, .jump = std::nullopt, .before = context_, .then_context = {}});
    } else if (action == "else") {
      if (branches_.empty() || branches_.back().jump) Fail("unexpected {{else}}");
      Branch& branch = branches_.back();
      // The jump is emitted before the target is taken, so a false test lands behind it, on the
      // first op of the else branch. With the test at 1, one literal at 2 and the jump at 3, the
      // test's target is 4.
      branch.jump = Emit(MakeOp(Template::Op::Kind::kJump));
      result_.ops_[branch.jump_unless].target = result_.ops_.size();
      // The else branch starts from the same context as the first one, so the end of the first
      // must be saved before context_ is overwritten.
      branch.then_context = std::move(context_);
      context_ = branch.before;
    } else if (action == "end") {
      if (branches_.empty()) Fail("unexpected {{end}}");
      Branch branch = std::move(branches_.back());
      branches_.pop_back();
      // Without an {{else}} a false test skips the body, so the body must end in the context it
      // began in.
      const Context& other = branch.then_context ? *branch.then_context : branch.before;
      if (!(other == context_)) Fail("the branches of a conditional end in different contexts");
      // With an {{else}} the test already has its target, and only the jump over the else branch
      // is open. The target may equal the op count, which ends Render's loop.
      result_.ops_[branch.jump ? *branch.jump : branch.jump_unless].target = result_.ops_.size();
    } else {
      const std::size_t parameter = Parameter(action);
      Emit(MakeOp(Template::Op::Kind::kValue, parameter, EscaperFor(context_)));
    }
  }

  std::span<const std::string_view> names_;
  Context context_;
  std::vector<Branch> branches_;
  Template result_;
};

Template Template::Compile(std::string_view text, std::span<const std::string_view> names) {
  return TemplateCompiler(names).Compile(text);
}

std::string Template::Render(std::span<const TemplateValue> values) const {
  std::string out;
  std::size_t pc = 0;
  while (pc < ops_.size()) {
    const Op& op = ops_[pc];
    // Literals and jumps carry parameter 0 and ignore the value. An index beyond the given values
    // yields an empty string, which is also false in a test.
    const TemplateValue value =
        op.parameter < values.size() ? values[op.parameter] : TemplateValue(std::string_view());
    switch (op.kind) {
      case Op::Kind::kLiteral:
        out += op.text;
        ++pc;
        break;
      case Op::Kind::kJump:
        pc = op.target;
        break;
      case Op::Kind::kJumpUnless: {
        // A flag counts as itself and a string as true unless empty, so the text "false" is true.
        const bool truth = std::holds_alternative<bool>(value)
                               ? std::get<bool>(value)
                               : !std::get<std::string_view>(value).empty();
        pc = truth ? pc + 1 : op.target;
        break;
      }
      case Op::Kind::kValue: {
        const bool is_flag = std::holds_alternative<bool>(value);
        const std::string_view text = is_flag ? (std::get<bool>(value) ? "true" : "false")
                                              : std::get<std::string_view>(value);
        switch (op.escaper) {
          case Escaper::kHtml:
            AppendHtmlEscaped(out, text);
            break;
          case Escaper::kUrlPathThenHtml: {
            std::string url;
            // A browser undoes the HTML escapes first and then reads the URL, so encoding runs the
            // other way round: this pass keeps an "&", and the next turns it into "&amp;".
            AppendUrlNormalized(url, text);
            AppendHtmlEscaped(out, url);
            break;
          }
          case Escaper::kUrlQueryThenHtml: {
            std::string url;
            // Only unreserved characters and "%" escapes come out of this, so the HTML pass finds
            // nothing to change.
            AppendUrlEscaped(url, text);
            AppendHtmlEscaped(out, url);
            break;
          }
          case Escaper::kJsValue:
            if (is_flag) {
              // Written without quotes, so the script sees a boolean and not a string.
              out += text;
            } else {
              AppendJsonString(out, text);
            }
            break;
        }
        ++pc;
        break;
      }
    }
  }
  return out;
}

}  // namespace orv::page
