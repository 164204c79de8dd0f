#pragma once

#include <chrono>

#include "runtime/context.h"
#include "server/http.h"

namespace orv::endpoint {

// Request-scoped values of one request on the endpoint, passed down explicitly.
struct RequestContext {
  // When the request reached the endpoint, before a transport was chosen.
  std::chrono::steady_clock::time_point operation_start;

  // The pipeline's context for this request.
  runtime::Context ToContext() const {
    runtime::Context ctx;
    ctx.operation_start = operation_start;
    return ctx;
  }
};

// One way of carrying GraphQL requests over HTTP. Transports keep no state
// between requests; one instance serves all requests concurrently. Those that
// run operations are built over the endpoint's Pipeline (endpoint/pipeline.h),
// which outlives them.
class Transport {
 public:
  virtual ~Transport() = default;

  // Whether this transport takes the request; decided from the head alone.
  virtual bool Supports(const server::Request& request) const = 0;
  // Answers the request, at once (returns null) or at the end of the body
  // through the returned exchange. `context` lives as long as that exchange.
  // Failures may be thrown: the endpoint turns them into "internal system error".
  virtual server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                                    server::Response& response) const = 0;
};

}  // namespace orv::endpoint
