#pragma once

#include <string>
#include <vector>

#include "page/playground.h"
#include "server/http.h"

namespace orv::page {

// Serves the page's embedded files under kAssetPrefix, for the page rendered
// with AssetSource::kEmbedded. GET and HEAD of a file's path (AssetPath) get
// status 200, its Content-Type, a Cache-Control that keeps it for a year
// without asking again, and the file; any other path gets 404 and any other
// method 405.
class AssetHandler final : public server::Handler {
 public:
  AssetHandler();

  server::ExchangePtr Serve(const server::Request& request,
                            server::Response& response) const override;

 private:
  struct Route {
    std::string path;
    const Asset* asset;
  };
  std::vector<Route> routes_;
};

}  // namespace orv::page
