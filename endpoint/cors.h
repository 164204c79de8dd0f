#pragma once

// Cross-origin access to the endpoint: which origins other than its own may
// read its answers and open WebSocket connections to it.

#include <string>
#include <string_view>
#include <vector>

#include "server/http.h"

namespace orv::endpoint {

class CorsPolicy {
 public:
  // Off: no origin besides the endpoint's own.
  CorsPolicy() = default;
  // Origins as browsers send them ("https://a.example", "http://localhost:3000"),
  // compared without regard to ASCII case; "*" among them allows every origin.
  explicit CorsPolicy(std::vector<std::string> origins);

  bool Enabled() const { return any_ || !origins_.empty(); }
  // Whether a request with this Origin header value may be answered across origins.
  bool Allows(std::string_view origin) const;

  // "Vary: Origin", and for a request whose Origin is allowed
  // Access-Control-Allow-Origin (the origin itself, or "*" when every origin
  // is) before it.
  void AddHeaders(const server::Request& request, server::Response& response) const;
  // Whether the request is a preflight from an allowed origin: OPTIONS with
  // Origin and Access-Control-Request-Method.
  bool IsAllowedPreflight(const server::Request& request) const;
  // The preflight's own headers: the methods, the headers asked for (or
  // Content-Type when none were), how long the answer may be kept.
  static void AddPreflightHeaders(const server::Request& request, server::Response& response);

 private:
  std::vector<std::string> origins_;
  bool any_ = false;
};

}  // namespace orv::endpoint
