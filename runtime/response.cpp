/*
 * Appends the response body to the caller's string piece by piece, copying the data text verbatim,
 * so it must already be valid JSON.
 */
#include "runtime/response.h"

#include "support/json_writer.h"

namespace orv::runtime {

void AppendResponseJson(std::string& out, const Response& response) {
  out.push_back('{');
  if (!response.errors.empty()) {
    out.append("\"errors\":");
    AppendErrorListJson(out, response.errors);
    out.push_back(',');
  }
  out.append("\"data\":");
  if (response.data.has_value()) {
    out.append(*response.data);
  } else {
    out.append("null");
  }
  // The data member is written on every path, so this comma can safely lead.
  if (!response.extensions.Empty()) {
    out.append(",\"extensions\":");
    support::AppendJson(out, support::Value(response.extensions), {.sort_keys = true});
  }
  out.push_back('}');
}

}  // namespace orv::runtime
