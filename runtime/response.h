#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runtime/context.h"
#include "runtime/gql_error.h"
#include "support/json_value.h"

namespace orv::runtime {

// One response of an operation.
struct Response {
  ErrorList errors;
  // JSON text in the form a response body carries it (Exec writes the data
  // text HTML-safe already); absent is written as null.
  std::optional<std::string> data;
  support::Object extensions;
};

// Yields an operation's next response, or nothing once there is none; a
// query's handler yields exactly one.
using ResponseHandler = std::function<std::optional<Response>(const Context&)>;

// Appends the response's JSON form: "errors" when there are any, "data"
// (null when absent), "extensions" when not empty, keys in byte order.
void AppendResponseJson(std::string& out, const Response& response);

}  // namespace orv::runtime
