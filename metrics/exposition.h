#pragma once

// "/metrics" on the admin listener: the counters and the process's figures
// in Prometheus' text format, collected at each scrape.

#include <string>

#include "metrics/counters.h"
#include "server/http.h"

namespace orv::metrics {

// The text of one scrape.
std::string Exposition(const Counters& counters);

// Answers every request with the exposition (the health handler routes
// "/metrics" here).
class MetricsHandler final : public server::Handler {
 public:
  // `counters` must outlive the handler.
  explicit MetricsHandler(const Counters& counters) : counters_(counters) {}

  server::ExchangePtr Serve(const server::Request& request,
                            server::Response& response) const override;

 private:
  const Counters& counters_;
};

}  // namespace orv::metrics
