#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::endpoint {

// The first value of the parameter `name` in a form-urlencoded query string
// ("+" is a space, percent escapes are decoded), read as browsers and Go's
// net/url read it: pairs are separated by "&"; a pair that holds a raw ";",
// or whose name or value has a malformed percent escape, is skipped. Nullopt
// when no usable pair has that name.
std::optional<std::string> QueryParameter(std::string_view query, std::string_view name);

// Decodes one form-urlencoded component; nullopt for a malformed escape.
std::optional<std::string> UnescapeQueryComponent(std::string_view text);

}  // namespace orv::endpoint
