#pragma once

// The process around an executable schema, as the orv binary runs it: the
// settings from the environment (settings.h), the GraphQL endpoint at
// "/query", the playground page at every other path, the health probes'
// listener when ORV_ADMIN_ADDR is set, and the graceful shutdown on SIGTERM
// and SIGINT. A server of its own schema calls it from main:
//
//   int main(int argc, char** argv) {
//     return orv::cmd::Run(argc, argv, orv::lending::LoadedSchema(), [] {
//       return orv::lending::NewExecutableSchema({lending::NewResolver(), {}, {}});
//     });
//   }

#include <functional>
#include <memory>

#include "runtime/executable_schema.h"
#include "runtime/executor.h"

namespace orv::cmd {

// Makes the executable schema, once: after the settings are read and the
// schema has loaded, before the listener opens.
using SchemaMaker = std::function<std::shared_ptr<runtime::ExecutableSchema>()>;

// Takes --help (the settings table) and --version; any other argument, a
// setting that cannot be used (exit status 2) or a schema that failed to load
// (status 1) ends it with one line on standard error. Otherwise it serves
// until the listener fails (status 1) or a signal has shut the server down
// (status 0). Returns the exit status.
int Run(int argc, char** argv, const runtime::SchemaLoad& load, const SchemaMaker& make_schema);

}  // namespace orv::cmd
