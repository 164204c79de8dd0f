#include "endpoint/http_transports.h"

#include "endpoint/messages.h"

namespace orv::endpoint {

bool OptionsTransport::Supports(const server::Request& request) const {
  return request.Method() == "OPTIONS" || request.Method() == "HEAD";
}

server::ExchangePtr OptionsTransport::Serve(RequestContext&, const server::Request& request,
                                            server::Response& response) const {
  if (request.Method() == "OPTIONS") {
    response.SetHeader("Allow", messages::kAllowedMethods);
    response.SetStatus(200);
  } else {
    response.SetStatus(405);
  }
  return nullptr;
}

}  // namespace orv::endpoint
