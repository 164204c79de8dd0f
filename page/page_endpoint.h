#pragma once

#include <string>
#include <string_view>

namespace orv::page {

// How the page reaches its endpoint when the endpoint is a full URL.
struct PageEndpoint {
  // The endpoint parses as a URL reference and has a scheme.
  bool is_absolute = false;
  // The endpoint with its scheme replaced by "wss" (for "https") or "ws" (for
  // any other scheme, or none); empty when the endpoint is no URL reference.
  std::string subscription_endpoint;
};

PageEndpoint ResolvePageEndpoint(std::string_view endpoint);

}  // namespace orv::page
