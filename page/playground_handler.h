#pragma once

#include <string>

#include "page/playground.h"
#include "server/http.h"

namespace orv::page {

// The playground page as a route handler: every request, whatever its method,
// path, headers or body, gets status 200, Content-Type "text/html" and the page.
class PlaygroundHandler final : public server::Handler {
 public:
  PlaygroundHandler(std::string title, std::string endpoint);

  server::ExchangePtr Serve(const server::Request& request,
                            server::Response& response) const override;

 private:
  Playground playground_;
};

}  // namespace orv::page
