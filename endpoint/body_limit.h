#pragma once

// The largest request body the POST and multipart transports take.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "server/http.h"
#include "support/metrics.h"

namespace orv::endpoint {

// The body length the request declares: 0 without Content-Length, none for a
// chunked body or a length that is not a number.
std::optional<std::uint64_t> DeclaredLength(const server::Request& request);

// Counts a body's bytes against the largest allowed; 0 allows any.
class BodyLimit {
 public:
  explicit BodyLimit(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

  // Whether the head declares a body longer than allowed.
  bool RefusesHead(const server::Request& request) const;
  // Takes the next piece's length; false once the body is longer than allowed.
  bool Take(std::size_t bytes) {
    seen_ += bytes;
    return max_bytes_ == 0 || seen_ <= max_bytes_;
  }
  bool Exceeded() const { return max_bytes_ != 0 && seen_ > max_bytes_; }

 private:
  std::uint64_t max_bytes_;
  std::uint64_t seen_ = 0;
};

// The answer to a body over the limit: 413 with the error body, and the
// connection closes (the rest of the body is not worth reading). Counted on
// `metrics` when not null.
void RefuseTooLarge(server::Response& response, support::MetricsSink* metrics);

}  // namespace orv::endpoint
