#pragma once

// A GraphQL request as a transport decodes it, before the pipeline prepares it.

#include <optional>
#include <span>
#include <string>

#include "runtime/context.h"
#include "server/http.h"
#include "support/json_value.h"

namespace orv::endpoint {

// The header fields that come with a request: the HTTP request's own, or the
// "headers" member of a WebSocket start message, kept as sent.
struct RawHeaders {
  // Views into the request; valid while it is served.
  std::span<const server::HeaderField> fields;
  // An object of lists of texts.
  std::optional<support::Object> sent;
};

// One decoded GraphQL request.
struct RawParams {
  std::string query;
  std::string operation_name;
  // Numbers are held as their exact JSON text; uploads may sit anywhere inside.
  std::optional<support::Object> variables;
  // Only "persistedQuery" is read.
  std::optional<support::Object> extensions;
  RawHeaders headers;
  // When the transport began and finished reading the request.
  runtime::OperationStats::Span read_time;
};

}  // namespace orv::endpoint
