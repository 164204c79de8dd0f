#pragma once

// The probes an orchestrator asks, for a listener of their own beside the
// public one.

#include "server/http.h"
#include "server/server.h"

namespace orv::server {

// "/livez": 200 while the process serves. "/readyz": 200 while `served`
// takes requests, 503 once its shutdown has begun. "/metrics": what
// `metrics` answers, when given. Any other path: 404.
class HealthHandler final : public Handler {
 public:
  // `served` and `metrics` must outlive the handler.
  explicit HealthHandler(const Server& served, const Handler* metrics = nullptr)
      : served_(served), metrics_(metrics) {}

  ExchangePtr Serve(const Request& request, Response& response) const override;

 private:
  const Server& served_;
  const Handler* metrics_;
};

}  // namespace orv::server
