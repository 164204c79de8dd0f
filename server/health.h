#pragma once

// The probes an orchestrator asks, for a listener of their own beside the
// public one.

#include "server/http.h"
#include "server/server.h"

namespace orv::server {

// "/livez": 200 while the process serves. "/readyz": 200 while `served`
// takes requests, 503 once its shutdown has begun. Any other path: 404.
class HealthHandler final : public Handler {
 public:
  // `served` must outlive the handler.
  explicit HealthHandler(const Server& served) : served_(served) {}

  ExchangePtr Serve(const Request& request, Response& response) const override;

 private:
  const Server& served_;
};

}  // namespace orv::server
