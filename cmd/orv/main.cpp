// The orv process: reads PORT, wires the resolver, the GraphQL endpoint and the
// playground page into the route table, and serves HTTP until the listener fails.

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "endpoint/endpoint.h"
#include "internal/graphql/resolver.h"
#include "page/playground_handler.h"
#include "schema/schema_text.h"
#include "server/mux.h"
#include "server/server.h"
#include "support/logger.h"

namespace {

constexpr std::string_view kDefaultPort = "8080";
constexpr std::string_view kStartupLine = "connect to http://localhost:{}/ for GraphQL playground";
constexpr std::string_view kPageTitle = "GraphQL playground";
constexpr std::string_view kEndpointPath = "/query";

std::string PortFromEnvironment() {
  const char* port = std::getenv("PORT");
  return port == nullptr || *port == '\0' ? std::string(kDefaultPort) : std::string(port);
}

}  // namespace

int main() {
  // The schema text, embedded at build time. Loading it into the parsed schema
  // happens here, first of all, once the schema loader is wired in; a load
  // failure will end the process before anything else runs.
  [[maybe_unused]] const std::string_view schema_source = orv::schema::SchemaText();

  // A reader that closes standard output (the resolver's dump) must not end
  // the process; such a write just fails, and the failure is ignored.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string port = PortFromEnvironment();
  // The seeded store; the executable schema made over it is what the endpoint
  // will run operations on.
  const auto resolver = orv::internal::NewResolver();
  const orv::endpoint::Endpoint srv(orv::endpoint::DefaultTransports());

  const orv::page::PlaygroundHandler playground{std::string(kPageTitle),
                                                std::string(kEndpointPath)};
  orv::server::Mux routes;
  routes.Handle("/", playground);
  routes.Handle(std::string(kEndpointPath), srv);

  // Logged before the listener opens, so it comes even when listening fails.
  orv::support::Logf(kStartupLine, port);
  const std::string failure = orv::server::ListenAndServe(":" + port, routes);
  orv::support::Log(failure);
  return EXIT_FAILURE;
}
