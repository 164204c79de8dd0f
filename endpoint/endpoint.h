#pragma once

#include <memory>
#include <vector>

#include "endpoint/transport.h"
#include "server/http.h"

namespace orv::endpoint {

// The GraphQL endpoint as an HTTP handler: it notes the operation start, lets
// the first transport that supports the request serve it, answers 400
// "transport not supported" when none does, and turns any failure that
// escapes a transport into 422 "internal system error" after reporting it on
// standard error.
class Endpoint final : public server::Handler {
 public:
  explicit Endpoint(std::vector<std::unique_ptr<Transport>> transports);

  server::ExchangePtr Serve(const server::Request& request,
                            server::Response& response) const override;

 private:
  std::vector<std::unique_ptr<Transport>> transports_;
};

// The transports of the server's configuration, in their order of precedence:
// WebSocket, OPTIONS, GET, POST, multipart form.
std::vector<std::unique_ptr<Transport>> DefaultTransports();

}  // namespace orv::endpoint
