// The orv process: serves the fixed schema over the seeded store, with the
// settings, routes and shutdown of serve.h.

#include <memory>

#include "cmd/orv/serve.h"
#include "generated/graphql/exec.h"
#include "internal/graphql/resolver.h"

int main(int argc, char** argv) {
  return orv::cmd::Run(argc, argv, orv::generated::LoadedSchema(), [] {
    return orv::generated::NewExecutableSchema(
        orv::generated::Config{orv::internal::NewResolver(), {}, {}});
  });
}
