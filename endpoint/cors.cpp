/*
 * Decides which origins may read the endpoint's answers and writes the matching CORS headers.
 * AddHeaders covers the origin itself; a preflight also needs AddPreflightHeaders, which sets
 * neither Allow-Origin nor Vary.
 */
#include "endpoint/cors.h"

#include <algorithm>
#include <utility>

#include "endpoint/messages.h"

namespace orv::endpoint {

// "*" only sets the flag and is not stored; empty entries are dropped.
CorsPolicy::CorsPolicy(std::vector<std::string> origins) {
  for (std::string& origin : origins) {
    if (origin == "*") {
      any_ = true;
    } else if (!origin.empty()) {
      origins_.push_back(std::move(origin));
    }
  }
}

bool CorsPolicy::Allows(std::string_view origin) const {
  // Without an Origin header nothing is allowed, even under "*".
  if (origin.empty()) return false;
  if (any_) return true;
  return std::any_of(origins_.begin(), origins_.end(), [origin](const std::string& allowed) {
    return server::EqualsIgnoreCase(allowed, origin);
  });
}

void CorsPolicy::AddHeaders(const server::Request& request, server::Response& response) const {
  // Every answer depends on the request's Origin, also one without the
  // allowing header, so that a shared cache never gives one origin's answer
  // to another.
  const std::string_view origin = request.Header("Origin");
  if (Allows(origin)) {
    // Echoes the request's own spelling, since the list is matched without regard to case.
    response.SetHeader("Access-Control-Allow-Origin", any_ ? std::string_view("*") : origin);
  }
  response.SetHeader("Vary", "Origin");
}

bool CorsPolicy::IsAllowedPreflight(const server::Request& request) const {
  // OPTIONS alone is not a preflight; the requested method must be named too.
  return request.Method() == "OPTIONS" && request.HasHeader("Access-Control-Request-Method") &&
         Allows(request.Header("Origin"));
}

void CorsPolicy::AddPreflightHeaders(const server::Request& request, server::Response& response) {
  response.SetHeader("Access-Control-Allow-Methods", messages::kCorsAllowedMethods);
  const std::string_view asked = request.Header("Access-Control-Request-Headers");
  // Approves whatever headers the browser asks for, or the default list when it names none.
  response.SetHeader("Access-Control-Allow-Headers",
                     asked.empty() ? messages::kCorsDefaultHeaders : asked);
  response.SetHeader("Access-Control-Max-Age", messages::kCorsMaxAge);
}

}  // namespace orv::endpoint
