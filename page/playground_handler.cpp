#include "page/playground_handler.h"

#include <utility>

namespace orv::page {

PlaygroundHandler::PlaygroundHandler(std::string title, std::string endpoint)
    : playground_(std::move(title), std::move(endpoint)) {}

server::ExchangePtr PlaygroundHandler::Serve(const server::Request&,
                                             server::Response& response) const {
  response.SetHeader("Content-Type", Playground::kContentType);
  response.Body() = playground_.Render();
  return nullptr;
}

}  // namespace orv::page
