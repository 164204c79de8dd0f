/*
 * Answers the probe paths at once and returns null, while "/metrics" is passed whole to the
 * metrics handler, whose exchange, if any, goes back to the caller.
 */
#include "server/health.h"

#include "server/messages.h"

namespace orv::server {

ExchangePtr HealthHandler::Serve(const Request& request, Response& response) const {
  // Without a metrics handler this path ends in the 404 below.
  if (metrics_ != nullptr && request.Path() == "/metrics") {
    return metrics_->Serve(request, response);
  }
  response.SetHeader("Content-Type", messages::kPlainText);
  if (request.Path() == "/livez") {
    response.Body() = messages::kLive;
  } else if (request.Path() == "/readyz") {
    const bool draining = served_.Draining();
    response.SetStatus(draining ? 503 : 200);
    response.Body() = draining ? messages::kDraining : messages::kReady;
  } else {
    response.SetStatus(404);
    response.Body() = messages::kNotFound;
  }
  return nullptr;
}

}  // namespace orv::server
