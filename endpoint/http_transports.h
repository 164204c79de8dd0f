#pragma once

#include "endpoint/pipeline.h"
#include "endpoint/transport.h"

namespace orv::endpoint {

// OPTIONS and HEAD on the endpoint: OPTIONS gets 200 with the allowed methods
// in "Allow" and an empty body; HEAD gets 405 with an empty body.
class OptionsTransport final : public Transport {
 public:
  bool Supports(const server::Request& request) const override;
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override;
};

// GET with the request in the query string ("query", "operationName",
// "variables", "extensions"); only query operations run.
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
// decoded while it streams in; operations of every kind are passed on.
class PostTransport final : public Transport {
 public:
  explicit PostTransport(const Pipeline& pipeline) : pipeline_(pipeline) {}
  bool Supports(const server::Request& request) const override;
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override;

 private:
  const Pipeline& pipeline_;
};

// Prepares and runs one decoded request and writes its answer as GET, POST
// and the multipart form transport do: a failed preparation by the status
// rule with the errors, else one call of the response handler and 200. With
// `queries_only`, an operation that is not a query is answered 406 "GET
// requests only allow query operations" and does not run.
void ServeOperation(const Pipeline& pipeline, const RequestContext& context, RawParams params,
                    server::Response& response, bool queries_only = false);

}  // namespace orv::endpoint
