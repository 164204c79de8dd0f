/*
 * Turns GraphQL names into C++ names and lays generated code out in lines of at most 100 columns.
 * The naming functions go through a name byte by byte and keep no state. The layout functions
 * return whole lines, the last newline included, so that callers can simply append them. Wrapped
 * packs a parameter list through Pack, first aligned and then, if a line is too long, on lines of
 * its own; Initialized chooses between two results of Wrapped. A single piece longer than the
 * limit is kept and makes its line too long.
 */
#include "cmd/orv-gen/names.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>
#include <cctype>

namespace orv::gen {
namespace {

// The newline is not counted in this width.
constexpr size_t kColumns = 100;

// MemberName looks a word up here after turning it into capitals, so entries have to be written in
// capitals. Their order does not matter.
constexpr std::string_view kInitialisms[] = {
    "ACL",   "API", "ASCII", "CPU",  "CSS", "DNS",  "EOF",  "GUID", "HTML", "HTTP",
    "HTTPS", "ID",  "IP",    "JSON", "LHS", "QPS",  "RAM",  "RHS",  "RPC",  "SLA",
    "SMTP",  "SQL", "SSH",   "TCP",  "TLS", "TTL",  "UDP",  "UI",   "UID",  "UUID",
    "URI",   "URL", "UTF8",  "VM",   "XML", "XMPP", "XSRF", "XSS",  "GID"};

// C++ keywords, and the parameter names of the resolver methods and of the
// complexity functions.
constexpr std::string_view kReserved[] = {"alignas",
                                          "alignof",
                                          "and",
                                          "and_eq",
                                          "asm",
                                          "auto",
                                          "bitand",
                                          "bitor",
                                          "bool",
                                          "break",
                                          "case",
                                          "catch",
                                          "char",
                                          "char8_t",
                                          "char16_t",
                                          "char32_t",
                                          "class",
                                          "compl",
                                          "concept",
                                          "const",
                                          "consteval",
                                          "constexpr",
                                          "constinit",
                                          "const_cast",
                                          "continue",
                                          "co_await",
                                          "co_return",
                                          "co_yield",
                                          "decltype",
                                          "default",
                                          "delete",
                                          "do",
                                          "double",
                                          "dynamic_cast",
                                          "else",
                                          "enum",
                                          "explicit",
                                          "export",
                                          "extern",
                                          "false",
                                          "float",
                                          "for",
                                          "friend",
                                          "goto",
                                          "if",
                                          "inline",
                                          "int",
                                          "long",
                                          "mutable",
                                          "namespace",
                                          "new",
                                          "noexcept",
                                          "not",
                                          "not_eq",
                                          "nullptr",
                                          "operator",
                                          "or",
                                          "or_eq",
                                          "private",
                                          "protected",
                                          "public",
                                          "register",
                                          "reinterpret_cast",
                                          "requires",
                                          "return",
                                          "short",
                                          "signed",
                                          "sizeof",
                                          "static",
                                          "static_assert",
                                          "static_cast",
                                          "struct",
                                          "switch",
                                          "template",
                                          "this",
                                          "thread_local",
                                          "throw",
                                          "true",
                                          "try",
                                          "typedef",
                                          "typeid",
                                          "typename",
                                          "union",
                                          "unsigned",
                                          "using",
                                          "virtual",
                                          "void",
                                          "volatile",
                                          "wchar_t",
                                          "while",
                                          "xor",
                                          "xor_eq",
                                          "ctx",
                                          "obj",
                                          "child_complexity"};

std::string Upper(std::string_view word) {
  std::string out(word);
  // The cast to unsigned char is needed because toupper is undefined for a negative char; the same
  // holds for the other character tests here.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Lines of `params` packed from `first` on, the later ones starting with
// `lead`, all of them written; false when a line passes the limit (a piece
// longer than a line gets one of its own).
bool Pack(std::string first, std::string_view lead, const std::vector<std::string>& params,
          std::string_view tail, std::string& out) {
  std::string line = std::move(first);
  // Means that no parameter stands on the line yet, not that the text is empty, since it starts
  // with `first` or `lead`. The first piece of a line is therefore added without a space and never
  // moved to the next line.
  bool line_empty = true;
  bool fits = true;
  for (size_t i = 0; i < params.size(); ++i) {
    const bool last = i + 1 == params.size();
    // The tail is part of the last piece, so it counts in the width and a closing parenthesis
    // never ends up alone on a line.
    const std::string piece = params[i] + (last ? std::string(tail) : ",");
    // The 1 is the space before the piece. After 90 characters a piece of 9 makes exactly 100 and
    // stays; one of 10 would make 101 and starts a new line.
    if (!line_empty && line.size() + 1 + piece.size() > kColumns) {
      out += line + "\n";
      line = std::string(lead);
      line_empty = true;
    }
    if (!line_empty) line += ' ';
    line += piece;
    line_empty = false;
    // One line that is too long makes the result false for good, but the loop goes on so that
    // `out` is complete. Wrapped uses the text of its second call without asking for the result.
    fits = fits && line.size() <= kColumns;
  }
  // Without parameters the loop adds nothing, so the tail directly follows the opening, as in
  // "f();".
  if (params.empty()) line += tail;
  fits = fits && line.size() <= kColumns;
  out += line + "\n";
  return fits;
}

}  // namespace

// Splits the name into words and joins them again, each with a capital first letter or, for an
// initialism, all in capitals. createdAt becomes CreatedAt, user_id becomes UserID and htmlURL
// becomes HTMLURL.
std::string MemberName(std::string_view graphql_name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < graphql_name.size(); ++i) {
    const char c = graphql_name[i];
    if (c == '_') {
      // Leading, trailing and doubled underscores leave no empty word behind. The clear() after it
      // is needed because a string that was moved from has no promised content.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      continue;
    }
    const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
    // Only a capital after a lower-case letter or a digit starts a word. A run of capitals stays
    // together with what follows, so HTTPServer is one word and comes out unchanged.
    const bool after_lower =
        i > 0 && (std::islower(static_cast<unsigned char>(graphql_name[i - 1])) != 0 ||
                  std::isdigit(static_cast<unsigned char>(graphql_name[i - 1])) != 0);
    if (upper && after_lower && !word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
    word.push_back(c);
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::string out;
  for (const std::string& w : words) {
    const std::string upper = Upper(w);
    // The whole word has to match: Id becomes ID, but Ids is not in the list and stays Ids.
    if (std::ranges::find(kInitialisms, upper) != std::end(kInitialisms)) {
      out += upper;
    } else {
      // Only the first letter changes, so capitals further on are kept. w[0] exists because empty
      // words are never stored.
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
      out += w.substr(1);
    }
  }
  return out;
}

std::string SnakeName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isupper(c) != 0) {
      // A capital gets an underscore before it when the character before is not a capital, or when
      // it is the last of a run and a lower-case letter follows. UserID becomes user_id and
      // HTTPServer becomes http_server. An underscore already in the name is not doubled.
      if (i > 0 && name[i - 1] != '_' &&
          (std::isupper(static_cast<unsigned char>(name[i - 1])) == 0 ||
           (i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1])) != 0))) {
        out.push_back('_');
      }
      out.push_back(static_cast<char>(std::tolower(c)));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Changes one character at most: Name becomes name, URL becomes uRL, and an empty name stays
// empty.
std::string LowerFirst(std::string_view name) {
  std::string out(name);
  if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  return out;
}

// Works on endings alone, without a dictionary: categories gives category, users gives user, and
// address stays because of its double s. The length tests keep the result from being empty.
std::string Singular(std::string_view name) {
  if (name.size() > 3 && name.ends_with("ies")) {
    return std::string(name.substr(0, name.size() - 3)) + "y";
  }
  if (name.size() > 1 && name.ends_with('s') && !name.ends_with("ss")) {
    return std::string(name.substr(0, name.size() - 1));
  }
  return std::string(name);
}

// A name that already starts with :: is returned as it is, so applying this twice does no harm.
std::string Qualify(std::string_view name) {
  return name.starts_with("::") ? std::string(name) : "::" + std::string(name);
}

// Reads the type as runs of identifier characters and puts the qualifier before each run that is
// in `names`. With Date in `names` and the qualifier model::, std::vector<Date> becomes
// std::vector<model::Date>. The qualifier has to bring its own ::, as nothing is added between.
std::string QualifyNames(std::string_view type, const std::set<std::string, std::less<>>& names,
                         std::string_view qualifier) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::string out;
  size_t i = 0;
  while (i < type.size()) {
    if (!word(type[i])) {
      out.push_back(type[i++]);
      continue;
    }
    size_t end = i;
    while (end < type.size() && word(type[end])) ++end;
    const std::string_view name = type.substr(i, end - i);
    // A name directly after :: belongs to another scope and is left alone, so other::Date does not
    // change. The test i >= 2 comes first because i - 2 would wrap around for a smaller index.
    const bool qualified = i >= 2 && type.substr(i - 2, 2) == "::";
    if (!qualified && names.contains(name)) out += qualifier;
    out += name;
    i = end;
  }
  return out;
}

// Compares the whole name with its case, so class is reserved and Class is not.
bool IsReservedIdentifier(std::string_view name) {
  return std::ranges::find(kReserved, name) != std::end(kReserved);
}

std::string Wrapped(std::string_view indent, std::string_view head,
                    const std::vector<std::string>& params, std::string_view tail) {
  // The opening's width is also the indent of the following lines, which puts the later parameters
  // under the first one.
  std::string opening = std::string(indent) + std::string(head);
  std::string out;
  if (Pack(opening, std::string(opening.size(), ' '), params, tail, out)) {
    // One line, or the parameters aligned after the parenthesis.
    return out;
  }
  // The failed attempt has already written its lines into `out`, so they must go before the second
  // one.
  out.clear();
  // Four columns past the indent, with the opening alone on its line, leaves the parameters the
  // most room. The second attempt is final, even if one piece is still too long.
  const std::string lead = std::string(indent) + "    ";
  out += opening + "\n";
  Pack(lead, lead, params, tail, out);
  return out;
}

// One line if it fits with its indent and tail, otherwise three, with the body two columns deeper.
// The body is put in as it is and not broken further, so it should be a single short statement.
std::string Lambda(std::string_view indent, std::string_view head, std::string_view body,
                   std::string_view tail) {
  std::string line = fmt::format("{}{} {{ {} }}{}", indent, head, body, tail);
  if (line.size() <= kColumns) return line + "\n";
  return fmt::format("{}{} {{\n{}  {}\n{}}}{}\n", indent, head, indent, body, indent, tail);
}

// Adds the semicolon itself, so `value` comes without one. If the line is too long, the value
// moves to the next line, four columns deeper, and is not broken again.
std::string Assignment(std::string_view indent, std::string_view head, std::string_view value) {
  std::string line = fmt::format("{}{} = {};", indent, head, value);
  if (line.size() <= kColumns) return line + "\n";
  return fmt::format("{}{} =\n{}    {};\n", indent, head, indent, value);
}

std::string Initialized(std::string_view indent, std::string_view head, std::string_view call,
                        const std::vector<std::string>& params, std::string_view tail) {
  // Three layouts are tried in order: all on one line, then the head with its = on one line and
  // the whole call on the next, and last the wrapped form of the first try.
  const std::string whole = Wrapped(indent, fmt::format("{} = {}", head, call), params, tail);
  // Wrapped ends every line with a newline, so a count of 1 means that everything fits on one
  // line.
  if (std::ranges::count(whole, '\n') == 1) return whole;
  const std::string inner = std::string(indent) + "    ";
  const std::string next = Wrapped(inner, call, params, tail);
  // The break after = is used only when it saves the call from being wrapped. `next` brings its
  // indent and its newline, so the format adds neither.
  if (std::ranges::count(next, '\n') == 1) return fmt::format("{}{} =\n{}", indent, head, next);
  return whole;
}

}  // namespace orv::gen
