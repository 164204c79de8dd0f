#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "endpoint/cors.h"
#include "endpoint/pipeline.h"
#include "endpoint/transport.h"
#include "endpoint/websocket_connection.h"
#include "runtime/executable_schema.h"
#include "server/http.h"
#include "support/access_log.h"

namespace orv::endpoint {

// What the endpoint does besides GraphQL; everything is off by default.
struct EndpointOptions {
  // Origins ("https://a.example") whose pages may read the answers and open
  // WebSocket connections besides the endpoint's own; "*" for every origin.
  std::vector<std::string> cors_origins;
  // Gets one line per WebSocket operation (HTTP requests are the server's).
  std::shared_ptr<support::AccessLog> access_log = nullptr;
  // The WebSocket connections' settings (the subprotocol is agreed per
  // connection).
  ConnectionSettings websocket;
  // The longest JSON POST body or multipart form taken (413 beyond it); 0:
  // any length.
  std::uint64_t max_body_bytes = 0;
};

// The GraphQL endpoint as an HTTP handler: it notes the operation start, adds
// the CORS headers for an allowed origin (cors.h), lets
// the first transport that supports the request serve it, answers 400
// "transport not supported" when none does, and turns any failure that
// escapes a transport into 422 "internal system error" (through the
// pipeline's PresentFailure) after reporting it on standard error.
class Endpoint final : public server::Handler {
 public:
  // Transports without a pipeline of the endpoint's own (tests).
  explicit Endpoint(std::vector<std::unique_ptr<Transport>> transports);
  // Owns `pipeline`, which the transports were built over.
  Endpoint(std::unique_ptr<Pipeline> pipeline, std::vector<std::unique_ptr<Transport>> transports,
           CorsPolicy cors = {});
  ~Endpoint() override;

  server::ExchangePtr Serve(const server::Request& request,
                            server::Response& response) const override;

  // Null for an endpoint made without one.
  const Pipeline* GetPipeline() const { return pipeline_.get(); }

 private:
  std::unique_ptr<Pipeline> pipeline_;
  std::vector<std::unique_ptr<Transport>> transports_;
  CorsPolicy cors_;
};

// The transports' own limits and time-outs; the defaults are the server's
// configuration.
// The transports of the server's configuration, in their order of precedence:
// WebSocket, OPTIONS, GET, POST, multipart form, over `pipeline`.
std::vector<std::unique_ptr<Transport>> DefaultTransports(const Pipeline& pipeline,
                                                          const EndpointOptions& options = {});

// The endpoint of the server's configuration over `schema` (which must
// outlive it): the pipeline with `config` and the default transports with `options`.
std::unique_ptr<Endpoint> NewEndpoint(const runtime::ExecutableSchema& schema,
                                      PipelineConfig config = DefaultPipelineConfig(),
                                      EndpointOptions options = {});

}  // namespace orv::endpoint
