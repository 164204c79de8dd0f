#pragma once

// Compact JSON output for response bodies, with the HTML-safe escapes that
// Go's encoding/json applies, so a body can be embedded in a page unchanged.

#include <string>
#include <string_view>

#include "support/json_value.h"

namespace orv::support {

// Appends `text` as a JSON string, quotes included, in one pass:
//   '"' and '\' are backslashed; \n \r \t are written short; every other byte
//   below 0x20 is written \u00XX with lower-case digits (so \u0008, \u000c);
//   '<' '>' '&' become \u003c \u003e \u0026; U+2028 and U+2029 become \u2028
//   and \u2029; each byte that is not valid UTF-8 becomes \ufffd; everything
//   else, DEL and valid non-ASCII text included, is copied.
void AppendJsonString(std::string& out, std::string_view text);

struct JsonWriteOptions {
  // Writes the members of every object in byte order of their names (as Go
  // writes maps), instead of their own order.
  bool sort_keys = false;
};

// Appends `value` without insignificant white space; strings as
// AppendJsonString writes them, numbers as their text.
void AppendJson(std::string& out, const Value& value, JsonWriteOptions options = {});
std::string ToJson(const Value& value, JsonWriteOptions options = {});

// Appends the valid JSON text `json` without white space outside strings and
// with '<' '>' '&' U+2028 U+2029 escaped as above; other bytes, escapes
// already in the text included, stay as they are. For embedding JSON text made
// elsewhere into a body.
void AppendCompactJson(std::string& out, std::string_view json);

}  // namespace orv::support
