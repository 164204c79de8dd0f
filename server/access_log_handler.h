#pragma once

// The access log's hook in front of the server's handler; used by server.cpp
// when ServerOptions::access_log is set.

#include "server/http.h"
#include "support/access_log.h"

namespace orv::server {

// Serves through `inner` and writes one line for each request once its
// answer is made: the request's time, remote address, method, path and
// traceparent, the answer's status and body bytes, the time from the head's
// arrival to the answer, and what the handler noted. A request whose client
// went away before the answer, or whose connection was taken over, gets none.
class AccessLogHandler final : public Handler {
 public:
  AccessLogHandler(const Handler& inner, support::AccessLog& log) : inner_(inner), log_(log) {}

  ExchangePtr Serve(const Request& request, Response& response) const override;

 private:
  const Handler& inner_;
  support::AccessLog& log_;
};

}  // namespace orv::server
