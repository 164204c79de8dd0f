#pragma once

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

}  // namespace orv::endpoint
