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

namespace orv::endpoint {

bool GetTransport::Supports(const server::Request&) const {
  return false;
}
server::ExchangePtr GetTransport::Serve(RequestContext&, const server::Request&,
                                        server::Response&) const {
  return nullptr;
}
bool PostTransport::Supports(const server::Request&) const {
  return false;
}
server::ExchangePtr PostTransport::Serve(RequestContext&, const server::Request&,
                                         server::Response&) const {
  return nullptr;
}
void ServeOperation(const Pipeline&, const RequestContext&, RawParams, server::Response&, bool) {}

}  // namespace orv::endpoint
