// The orv process: reads its settings, wires the resolver, the GraphQL
// endpoint and the playground page into the route table, and serves HTTP
// until the listener fails or a signal has shut it down gracefully.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "cmd/orv/messages.h"
#include "cmd/orv/settings.h"
#include "cmd/orv/version.h"
#include "endpoint/endpoint.h"
#include "generated/graphql/exec.h"
#include "internal/graphql/resolver.h"
#include "metrics/counters.h"
#include "metrics/exposition.h"
#include "page/playground_handler.h"
#include "server/health.h"
#include "server/mux.h"
#include "server/server.h"
#include "support/access_log.h"
#include "support/fd_write.h"
#include "support/logger.h"
#include "support/text.h"

namespace {

constexpr std::string_view kEndpointPath = "/query";
// A setting or an argument that cannot be used.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") {
      fmt::print("{}", orv::cmd::HelpText());
      return EXIT_SUCCESS;
    }
    if (argc == 2 && argument == "--version") {
      fmt::print(orv::cmd::messages::kVersion, orv::cmd::kVersion);
      return EXIT_SUCCESS;
    }
    const std::string_view unknown =
        argument == "--help" || argument == "--version" ? argv[2] : argument;
    fmt::print(stderr, orv::cmd::messages::kUnknownArgument, orv::support::Quote(unknown));
    return kUsageError;
  }
  orv::cmd::Settings settings;
  if (const std::optional<std::string> problem = orv::cmd::ReadSettings(
          [](const char* name) -> const char* { return std::getenv(name); }, settings)) {
    fmt::print(stderr, "{}", *problem);
    return kUsageError;
  }

  // The schema, loaded behind the built-in declarations; one that fails to
  // load ends the process before it serves.
  if (const std::string& error = orv::generated::LoadedSchema().error; !error.empty()) {
    orv::support::WriteFully(STDERR_FILENO, error + "\n");
    return EXIT_FAILURE;
  }

  // A reader that closes standard output (the resolver's dump) must not end
  // the process; such a write just fails, and the failure is ignored.
  std::signal(SIGPIPE, SIG_IGN);

  // The seeded store; the executable schema made over it is what the endpoint
  // will run operations on.
  std::shared_ptr<const orv::generated::ResolverRoot> resolver = orv::internal::NewResolver();
  const std::shared_ptr<orv::runtime::ExecutableSchema> executable_schema =
      orv::generated::NewExecutableSchema(orv::generated::Config{std::move(resolver), {}, {}});
  // Counted only for the admin listener's "/metrics": without it nothing counts.
  std::unique_ptr<orv::metrics::Counters> counters;
  if (!settings.admin_address.empty()) counters = std::make_unique<orv::metrics::Counters>();
  orv::endpoint::PipelineConfig pipeline_config = orv::endpoint::DefaultPipelineConfig();
  pipeline_config.limits = {settings.max_depth, settings.max_aliases, settings.max_complexity};
  pipeline_config.metrics = counters.get();
  std::shared_ptr<orv::support::AccessLog> access_log;
  if (settings.access_log) access_log = std::make_shared<orv::support::AccessLog>(STDERR_FILENO);
  orv::endpoint::EndpointOptions endpoint_options = settings.EndpointOptions();
  endpoint_options.access_log = access_log;
  const std::unique_ptr<orv::endpoint::Endpoint> srv = orv::endpoint::NewEndpoint(
      *executable_schema, std::move(pipeline_config), std::move(endpoint_options));

  const orv::page::PlaygroundHandler playground{std::string(orv::cmd::messages::kPageTitle),
                                                std::string(kEndpointPath)};
  orv::server::Mux routes;
  routes.Handle("/", playground);
  routes.Handle(std::string(kEndpointPath), *srv);

  orv::server::ServerOptions options = settings.ServerOptions();
  options.shutdown_on_signals = true;
  options.access_log = std::move(access_log);
  options.metrics = counters.get();
  orv::server::Server server(routes, std::move(options));
  if (const std::optional<std::string> failure = server.Listen()) {
    orv::support::Log(*failure);
    return EXIT_FAILURE;
  }
  // The probes' listener opens once the schema is loaded and the public one
  // is open: from then on the server is ready.
  std::optional<orv::metrics::MetricsHandler> metrics;
  if (counters) metrics.emplace(*counters);
  const orv::server::HealthHandler health(server, metrics ? &*metrics : nullptr);
  std::optional<orv::server::Server> admin;
  std::thread admin_thread;
  if (!settings.admin_address.empty()) {
    orv::server::ServerOptions admin_options;
    admin_options.listen_address = settings.admin_address;
    admin_options.threads = 1;
    admin.emplace(health, std::move(admin_options));
    if (const std::optional<std::string> failure = admin->Listen()) {
      orv::support::Log(*failure);
      return EXIT_FAILURE;
    }
    admin_thread = std::thread([&admin] { admin->Serve(); });
  }
  orv::support::Logf(orv::cmd::messages::kStartupLine, server.Port());
  // Empty after a shutdown, which the server has logged.
  const std::string failure = server.Serve();
  if (admin) {
    admin->Close();
    admin_thread.join();
  }
  if (failure.empty()) return EXIT_SUCCESS;
  orv::support::Log(failure);
  return EXIT_FAILURE;
}
