#include "cmd/orv/serve.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "cmd/orv/messages.h"
#include "cmd/orv/settings.h"
#include "cmd/orv/version.h"
#include "endpoint/endpoint.h"
#include "metrics/counters.h"
#include "metrics/exposition.h"
#include "page/asset_handler.h"
#include "page/playground_handler.h"
#include "server/health.h"
#include "server/mux.h"
#include "server/server.h"
#include "support/access_log.h"
#include "support/fd_write.h"
#include "support/logger.h"
#include "support/text.h"

namespace orv::cmd {
namespace {

constexpr std::string_view kEndpointPath = "/query";
// A setting or an argument that cannot be used.
constexpr int kUsageError = 2;

}  // namespace

int Run(int argc, char** argv, const runtime::SchemaLoad& load, const SchemaMaker& make_schema) {
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") {
      fmt::print("{}", HelpText());
      return EXIT_SUCCESS;
    }
    if (argc == 2 && argument == "--version") {
      fmt::print(messages::kVersion, kVersion);
      return EXIT_SUCCESS;
    }
    const std::string_view unknown =
        argument == "--help" || argument == "--version" ? argv[2] : argument;
    fmt::print(stderr, messages::kUnknownArgument, support::Quote(unknown));
    return kUsageError;
  }
  Settings settings;
  if (const std::optional<std::string> problem = ReadSettings(
          [](const char* name) -> const char* { return std::getenv(name); }, settings)) {
    fmt::print(stderr, "{}", *problem);
    return kUsageError;
  }

  // A schema that failed to load ends the process before it serves.
  if (!load.error.empty()) {
    support::WriteFully(STDERR_FILENO, load.error + "\n");
    return EXIT_FAILURE;
  }

  // A reader that closes standard output (orv's seeded resolver writes there)
  // must not end the process; such a write just fails, and the failure is
  // ignored.
  std::signal(SIGPIPE, SIG_IGN);

  // What the endpoint will run operations on.
  const std::shared_ptr<runtime::ExecutableSchema> executable_schema = make_schema();
  // Counted only for the admin listener's "/metrics": without it nothing counts.
  std::unique_ptr<metrics::Counters> counters;
  if (!settings.admin_address.empty()) counters = std::make_unique<metrics::Counters>();
  endpoint::PipelineConfig pipeline_config = endpoint::DefaultPipelineConfig();
  pipeline_config.limits = {settings.max_depth, settings.max_aliases, settings.max_complexity};
  pipeline_config.metrics = counters.get();
  std::shared_ptr<support::AccessLog> access_log;
  if (settings.access_log) access_log = std::make_shared<support::AccessLog>(STDERR_FILENO);
  endpoint::EndpointOptions endpoint_options = settings.EndpointOptions();
  endpoint_options.access_log = access_log;
  const std::unique_ptr<endpoint::Endpoint> srv = endpoint::NewEndpoint(
      *executable_schema, std::move(pipeline_config), std::move(endpoint_options));

  const page::PlaygroundHandler playground{
      std::string(messages::kPageTitle), std::string(kEndpointPath), settings.PlaygroundOptions()};
  const page::AssetHandler playground_assets;
  server::Mux routes;
  routes.Handle("/", playground);
  // Without it, those paths get the page as every other path does.
  if (settings.playground_assets == page::AssetSource::kEmbedded) {
    routes.Handle(std::string(page::kAssetPrefix), playground_assets);
  }
  routes.Handle(std::string(kEndpointPath), *srv);

  server::ServerOptions options = settings.ServerOptions();
  options.shutdown_on_signals = true;
  options.access_log = std::move(access_log);
  options.metrics = counters.get();
  server::Server server(routes, std::move(options));
  if (const std::optional<std::string> failure = server.Listen()) {
    support::Log(*failure);
    return EXIT_FAILURE;
  }
  // The probes' listener opens once the schema is loaded and the public one
  // is open: from then on the server is ready.
  std::optional<metrics::MetricsHandler> metrics_handler;
  if (counters) metrics_handler.emplace(*counters);
  const server::HealthHandler health(server, metrics_handler ? &*metrics_handler : nullptr);
  std::optional<server::Server> admin;
  std::thread admin_thread;
  if (!settings.admin_address.empty()) {
    server::ServerOptions admin_options;
    admin_options.listen_address = settings.admin_address;
    admin_options.threads = 1;
    admin.emplace(health, std::move(admin_options));
    if (const std::optional<std::string> failure = admin->Listen()) {
      support::Log(*failure);
      return EXIT_FAILURE;
    }
    admin_thread = std::thread([&admin] { admin->Serve(); });
  }
  support::Logf(messages::kStartupLine, server.Port());
  // Empty after a shutdown, which the server has logged.
  const std::string failure = server.Serve();
  if (admin) {
    admin->Close();
    admin_thread.join();
  }
  if (failure.empty()) return EXIT_SUCCESS;
  support::Log(failure);
  return EXIT_FAILURE;
}

}  // namespace orv::cmd
