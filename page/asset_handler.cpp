/*
 * Builds a table of paths once, in the constructor, then answers each request from it by exact
 * path comparison. The path is checked before the method, so a POST to an unknown path gets 404
 * and not 405. Serve changes nothing but the response.
 */
#include "page/asset_handler.h"

#include "page/messages.h"

namespace orv::page {

AssetHandler::AssetHandler() {
  // The stored pointers stay valid because Assets() views a constant array that lives as long as
  // the program.
  for (const Asset& asset : Assets()) routes_.push_back({AssetPath(asset), &asset});
}

server::ExchangePtr AssetHandler::Serve(const server::Request& request,
                                        server::Response& response) const {
  const auto plain_text = [&response](int status, std::string_view text) {
    response.SetStatus(status);
    response.SetHeader("Content-Type", messages::kPlainText);
    response.SetHeader("X-Content-Type-Options", "nosniff");
    response.Body().assign(text);
    return nullptr;
  };
  const Asset* asset = nullptr;
  for (const Route& route : routes_) {
    if (route.path == request.Path()) asset = route.asset;
  }
  if (asset == nullptr) return plain_text(404, messages::kAssetNotFound);
  if (request.Method() != "GET" && request.Method() != "HEAD") {
    response.SetHeader("Allow", messages::kAssetMethods);
    return plain_text(405, messages::kAssetMethodNotAllowed);
  }
  response.SetHeader("Content-Type", asset->content_type);
  response.SetHeader("Cache-Control", messages::kAssetCacheControl);
  response.SetHeader("X-Content-Type-Options", "nosniff");
  // The server measures a HEAD answer's body for its Content-Length and sends none of it.
  response.Body().assign(asset->bytes());
  return nullptr;
}

}  // namespace orv::page
