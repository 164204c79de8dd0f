#include "page/page_endpoint.h"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>
#include <boost/url/url.hpp>

namespace orv::page {

PageEndpoint ResolvePageEndpoint(std::string_view endpoint) {
  const auto parsed = boost::urls::parse_uri_reference(endpoint);
  if (!parsed) return {};
  // Schemes compare without regard to case (RFC 3986, 3.1): "HTTPS:" is TLS too.
  const bool secure = parsed->scheme_id() == boost::urls::scheme::https;
  boost::urls::url url(*parsed);
  url.set_scheme_id(secure ? boost::urls::scheme::wss : boost::urls::scheme::ws);
  return {.is_absolute = parsed->has_scheme(), .subscription_endpoint = std::string(url.buffer())};
}

}  // namespace orv::page
