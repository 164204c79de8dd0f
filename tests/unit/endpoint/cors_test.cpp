// Which origins the CORS policy allows, and the headers it adds.

#include "endpoint/cors.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orv::endpoint {
namespace {

// Compares three policies on the same origins: one built without a list, which allows nothing, one
// with two origins, and one with "*".
TEST(Cors, AllowedOrigins) {
  const CorsPolicy off;
  const CorsPolicy listed({"https://a.example", "http://localhost:3000"});
  const CorsPolicy any({"*"});
  EXPECT_FALSE(off.Enabled());
  EXPECT_TRUE(listed.Enabled());
  EXPECT_TRUE(any.Enabled());
  const struct {
    const char* origin;
    bool listed;
    bool any;
  } cases[] = {
      {"https://a.example", true, true},
      {"HTTPS://A.EXAMPLE", true, true},
      {"http://localhost:3000", true, true},
      {"http://a.example", false, true},
      {"https://a.example:443", false, true},
      {"http://localhost:30000", false, true},
      {"https://a.example.evil", false, true},
      {"null", false, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(off.Allows(c.origin)) << c.origin;
    EXPECT_EQ(listed.Allows(c.origin), c.listed) << c.origin;
    EXPECT_EQ(any.Allows(c.origin), c.any) << c.origin;
  }
}

TEST(Cors, Headers) {
  const CorsPolicy listed({"https://a.example"});
  const CorsPolicy any({"*"});
  // The policies are held by reference, so they must be declared before the table and outlive it.
  // Vary: Origin is expected in every row, even without an Origin field, since a cache must not
  // reuse one origin's answer for another. A preflight counts as allowed only with OPTIONS, an
  // allowed origin and Access-Control-Request-Method together.
  const struct {
    const CorsPolicy& policy;
    const char* method;
    std::vector<std::pair<const char*, const char*>> fields;
    bool preflight;
    const char* headers;
  } cases[] = {
      {listed,
       "POST",
       {{"Origin", "https://a.example"}},
       false,
       "Access-Control-Allow-Origin: https://a.example\r\nVary: Origin\r\n"},
      {any,
       "GET",
       {{"Origin", "https://b.example"}},
       false,
       "Access-Control-Allow-Origin: *\r\nVary: Origin\r\n"},
      {listed, "GET", {{"Origin", "https://b.example"}}, false, "Vary: Origin\r\n"},
      {listed, "GET", {}, false, "Vary: Origin\r\n"},
      {listed,
       "OPTIONS",
       {{"Origin", "https://a.example"}, {"Access-Control-Request-Method", "POST"}},
       true,
       "Access-Control-Allow-Origin: https://a.example\r\nVary: Origin\r\n"},
      {listed,
       "OPTIONS",
       {{"Origin", "https://a.example"}},
       false,
       "Access-Control-Allow-Origin: https://a.example\r\nVary: Origin\r\n"},
      {listed,
       "OPTIONS",
       {{"Origin", "https://b.example"}, {"Access-Control-Request-Method", "POST"}},
       false,
       "Vary: Origin\r\n"},
  };
  for (const auto& c : cases) {
    server::Request request;
    // ASSERT stops the test here, as the checks below mean nothing without a valid request line.
    ASSERT_TRUE(request.SetRequestLine(c.method, "/query", 11));
    for (const auto& [name, value] : c.fields) request.AddField(name, value);
    server::Response response;
    c.policy.AddHeaders(request, response);
    EXPECT_EQ(response.HeaderLines(), c.headers);
    EXPECT_EQ(c.policy.IsAllowedPreflight(request), c.preflight);
  }
}

TEST(Cors, PreflightHeaders) {
  const struct {
    // nullptr leaves the request field out, and the answer then falls back to Content-Type.
    // Otherwise the requested names come back exactly as sent, lower case included.
    const char* asked;
    const char* headers;
  } cases[] = {
      {nullptr, "Content-Type"},
      {"content-type, authorization", "content-type, authorization"},
  };
  for (const auto& c : cases) {
    server::Request request;
    ASSERT_TRUE(request.SetRequestLine("OPTIONS", "/query", 11));
    if (c.asked != nullptr) request.AddField("Access-Control-Request-Headers", c.asked);
    server::Response response;
    // Called on the class, without a policy, so it does not consult an origin list;
    // IsAllowedPreflight answers that question separately. The allowed origin is not among these
    // headers either, as AddHeaders supplies it.
    CorsPolicy::AddPreflightHeaders(request, response);
    EXPECT_EQ(response.HeaderLines(),
              std::string("Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                          "Access-Control-Allow-Headers: ") +
                  c.headers + "\r\nAccess-Control-Max-Age: 86400\r\n");
  }
}

}  // namespace
}  // namespace orv::endpoint
