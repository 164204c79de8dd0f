// The orv process: reads PORT, wires the resolver, the GraphQL endpoint and the
// playground page into the route table, and serves HTTP until the listener fails.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "endpoint/endpoint.h"
#include "generated/graphql/exec.h"
#include "internal/graphql/resolver.h"
#include "page/playground_handler.h"
#include "server/mux.h"
#include "server/server.h"
#include "support/fd_write.h"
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
  // The schema, loaded behind the built-in declarations; one that fails to
  // load ends the process before it serves.
  if (const std::string& error = orv::generated::LoadedSchema().error; !error.empty()) {
    orv::support::WriteFully(STDERR_FILENO, error + "\n");
    return EXIT_FAILURE;
  }

  // A reader that closes standard output (the resolver's dump) must not end
  // the process; such a write just fails, and the failure is ignored.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string port = PortFromEnvironment();
  // The seeded store; the executable schema made over it is what the endpoint
  // will run operations on.
  std::shared_ptr<const orv::generated::ResolverRoot> resolver = orv::internal::NewResolver();
  const std::shared_ptr<orv::runtime::ExecutableSchema> executable_schema =
      orv::generated::NewExecutableSchema(orv::generated::Config{std::move(resolver), {}, {}});
  const std::unique_ptr<orv::endpoint::Endpoint> srv =
      orv::endpoint::NewEndpoint(*executable_schema);

  const orv::page::PlaygroundHandler playground{std::string(kPageTitle),
                                                std::string(kEndpointPath)};
  orv::server::Mux routes;
  routes.Handle("/", playground);
  routes.Handle(std::string(kEndpointPath), *srv);

  // Logged before the listener opens, so it comes even when listening fails.
  orv::support::Logf(kStartupLine, port);
  const std::string failure = orv::server::ListenAndServe(":" + port, routes);
  orv::support::Log(failure);
  return EXIT_FAILURE;
}
