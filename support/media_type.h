#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv::support {

// A media type with its parameters, as a "Content-Type" (RFC 7231 section
// 3.1.1.1) or a "Content-Disposition" (RFC 2183) header carries it.
struct MediaType {
  // "type/subtype", or a single token such as "form-data"; lower case, without
  // surrounding white space.
  std::string type;
  // Names in lower case. Values as sent, quoted strings unquoted; RFC 2231
  // extended ("name*=utf-8''%e2%82%ac") and continued ("name*0", "name*1")
  // values are decoded and stored under the plain name.
  std::map<std::string, std::string, std::less<>> parameters;

  // The value of the parameter `name` (lower case); null when absent.
  const std::string* Parameter(std::string_view name) const;
};

// Parses a header value as a media type with optional parameters. The grammar
// is the one HTTP servers accept in practice: the type is trimmed of white
// space and lower-cased; a parameter value is a token or a quoted string (a
// backslash escapes only a separator character, so unescaped Windows paths
// survive); a trailing ";" is allowed; a repeated parameter must repeat its
// value. Returns nullopt when the value does not parse.
std::optional<MediaType> ParseMediaType(std::string_view value);

}  // namespace orv::support
