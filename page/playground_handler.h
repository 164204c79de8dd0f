#pragma once

#include <string_view>

#include "page/playground.h"
#include "server/http.h"

namespace orv::page {

// The playground page as a route handler: every request, whatever its method,
// path, headers or body, gets status 200, Content-Type "text/html" and a copy
// of the page rendered at start-up.
class PlaygroundHandler final : public server::Handler {
 public:
  PlaygroundHandler(std::string_view title, std::string_view endpoint,
                    PlaygroundOptions options = {});

  server::ExchangePtr Serve(const server::Request& request,
                            server::Response& response) const override;

 private:
  Playground playground_;
};

}  // namespace orv::page
