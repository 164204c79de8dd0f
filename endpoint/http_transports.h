#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "endpoint/cors.h"
#include "endpoint/pipeline.h"
#include "endpoint/transport.h"

namespace orv::endpoint {

// OPTIONS and HEAD on the endpoint: OPTIONS gets 200 with the allowed methods
// in "Allow" and an empty body (a CORS preflight from an origin `cors`
// allows gets the preflight's headers besides); HEAD gets 405 with an empty
// body.
class OptionsTransport final : public Transport {
 public:
  explicit OptionsTransport(CorsPolicy cors = {}) : cors_(std::move(cors)) {}
  bool Supports(const server::Request& request) const override;
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override;

 private:
  CorsPolicy cors_;
};

// GET with the request in the query string ("query", "operationName",
// "variables", "extensions"), answered as ServeOperation does; only query
// operations run, any other is answered 406 "GET requests only allow query
// operations".
class GetTransport final : public Transport {
 public:
  explicit GetTransport(const Pipeline& pipeline) : pipeline_(pipeline) {}
  bool Supports(const server::Request& request) const override;
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override;

 private:
  const Pipeline& pipeline_;
};

// POST with a JSON body ("Content-Type" application/json, parameters aside),
// decoded while it streams in; operations of every kind are passed on. A body
// longer than `max_body_bytes` (0: any length) is answered 413, and the
// connection closed.
class PostTransport final : public Transport {
 public:
  explicit PostTransport(const Pipeline& pipeline, std::uint64_t max_body_bytes = 0)
      : pipeline_(pipeline), max_body_bytes_(max_body_bytes) {}
  bool Supports(const server::Request& request) const override;
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override;

 private:
  const Pipeline& pipeline_;
  std::uint64_t max_body_bytes_;
};

// Serves one decoded request through the pipeline and writes its answer as
// GET, POST and the multipart form transport do: a failed preparation by the
// status rule with its response, a failure that escaped as 422 with its
// message alone (as the endpoint answers one), else the run's one response
// (or one with no data) and 200.
void ServeOperation(const Pipeline& pipeline, const RequestContext& context, RawParams params,
                    server::Response& response);

// The transport's name in the access log's record, when the log is on.
void NoteTransport(server::Response& response, std::string_view transport);
// The errors of an answer made without the pipeline, when the log is on.
void NoteErrors(server::Response& response, int errors);

}  // namespace orv::endpoint
