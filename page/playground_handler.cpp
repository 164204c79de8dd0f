/*
 * Renders the page once, in the constructor, where a template that does not compile throws; Serve
 * then ignores the request and copies the finished text into the response.
 */
#include "page/playground_handler.h"

namespace orv::page {

PlaygroundHandler::PlaygroundHandler(std::string_view title, std::string_view endpoint,
                                     PlaygroundOptions options)
    : playground_(title, endpoint, options) {}

server::ExchangePtr PlaygroundHandler::Serve(const server::Request&,
                                             server::Response& response) const {
  response.SetHeader("Content-Type", Playground::kContentType);
  response.Body() = playground_.Text();
  return nullptr;
}

}  // namespace orv::page
