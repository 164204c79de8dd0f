/*
 * Turns GraphQL errors into the JSON of a response, appending straight to the caller's string so
 * that a whole list is built in one buffer. The list writer calls the single-error writer for each
 * entry, which puts the message first and leaves out an empty path, location list or extensions
 * object together with its comma.
 */
#include "runtime/gql_error.h"

#include <fmt/format.h>

#include "support/json_writer.h"

namespace orv::runtime {

GqlError::GqlError(const GqlError& other) = default;
GqlError::GqlError(GqlError&& other) noexcept = default;
GqlError& GqlError::operator=(const GqlError& other) = default;
GqlError& GqlError::operator=(GqlError&& other) noexcept = default;
GqlError::~GqlError() = default;

void GqlError::SetCode(std::string_view code) {
  extensions.Set("code", support::Value(code));
}

void AppendErrorJson(std::string& out, const GqlError& error) {
  out.append("{\"message\":");
  support::AppendJsonString(out, error.message);
  if (!error.path.empty()) {
    out.append(",\"path\":[");
    for (size_t i = 0; i < error.path.size(); ++i) {
      if (i > 0) out.push_back(',');
      const PathElement& element = error.path[i];
      // Indexes go out as bare numbers and names as quoted texts, so a path reads like
      // ["users",0,"name"].
      if (element.IsIndex()) {
        fmt::format_to(std::back_inserter(out), "{}", element.Index());
      } else {
        support::AppendJsonString(out, element.Name());
      }
    }
    out.push_back(']');
  }
  if (!error.locations.empty()) {
    out.append(",\"locations\":[");
    for (size_t i = 0; i < error.locations.size(); ++i) {
      if (i > 0) out.push_back(',');
      const Location& location = error.locations[i];
      out.push_back('{');
      bool line = location.line != 0;
      if (line) fmt::format_to(std::back_inserter(out), "\"line\":{}", location.line);
      if (location.column != 0) {
        fmt::format_to(std::back_inserter(out), "{}\"column\":{}", line ? "," : "",
                       location.column);
      }
      out.push_back('}');
    }
    out.push_back(']');
  }
  if (!error.extensions.Empty()) {
    out.append(",\"extensions\":");
    support::AppendJson(out, support::Value(error.extensions), {.sort_keys = true});
  }
  out.push_back('}');
}

void AppendErrorListJson(std::string& out, const ErrorList& errors) {
  out.push_back('[');
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendErrorJson(out, errors[i]);
  }
  out.push_back(']');
}

}  // namespace orv::runtime
