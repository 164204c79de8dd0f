#pragma once

#include <cstdint>

#include "endpoint/multipart_form.h"
#include "endpoint/pipeline.h"
#include "endpoint/transport.h"

namespace orv::endpoint {

// POST as a GraphQL multipart request ("Content-Type" multipart/form-data):
// an "operations" part with the request, a "map" part from file keys to
// variable paths, then the files, each placed at its paths as an Upload.
// The body is read part by part as it arrives, up to the upload limit; files
// stay in memory below the in-memory limit and go to temporary files at or
// above it, which are removed once the request has been answered, however it
// ends. The request then runs as a POST request does.
class MultipartTransport final : public Transport {
 public:
  // A body longer than `max_body_bytes` (0: no limit beyond the upload
  // limit) is answered 413, and the connection closed.
  explicit MultipartTransport(const Pipeline& pipeline, MultipartLimits limits = {},
                              std::uint64_t max_body_bytes = 0)
      : pipeline_(pipeline), limits_(limits), max_body_bytes_(max_body_bytes) {}

  bool Supports(const server::Request& request) const override;
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override;

 private:
  const Pipeline& pipeline_;
  MultipartLimits limits_;
  std::uint64_t max_body_bytes_;
};

}  // namespace orv::endpoint
