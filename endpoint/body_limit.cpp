/*
 * Decides from a request's head whether its body is over the limit, and writes the 413 answer for
 * one that is.
 */
#include "endpoint/body_limit.h"

#include <charconv>
#include <string_view>

#include "endpoint/error_body.h"
#include "endpoint/messages.h"

namespace orv::endpoint {

std::optional<std::uint64_t> DeclaredLength(const server::Request& request) {
  // Transfer-Encoding is tested first because it overrides any Content-Length.
  if (request.HasHeader("Transfer-Encoding")) return std::nullopt;
  const std::string_view text = request.Header("Content-Length");
  if (text.empty()) return 0;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

bool BodyLimit::RefusesHead(const server::Request& request) const {
  if (max_bytes_ == 0) return false;
  const std::optional<std::uint64_t> declared = DeclaredLength(request);
  // An undeclared length passes, so such a body can only be caught by counting its pieces with
  // Take.
  return declared && *declared > max_bytes_;
}

void RefuseTooLarge(server::Response& response, support::MetricsSink* metrics) {
  if (metrics != nullptr) metrics->LimitReached(support::LimitKind::kBodyTooLarge);
  response.SetStatus(413);
  response.SetHeader("Connection", "close");
  // Drops anything already written, so the error body stands alone.
  response.Body().clear();
  AppendErrorBody(response.Body(), messages::kBodyTooLarge);
}

}  // namespace orv::endpoint
