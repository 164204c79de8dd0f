// The lending library's server: its schema over the seeded catalogue, with
// orv's settings (ORV_... and PORT from the environment), routes and
// shutdown.

#include "cmd/orv/serve.h"
#include "graphql/exec.h"
#include "resolver.h"

int main(int argc, char** argv) {
  return orv::cmd::Run(argc, argv, orv::lending::LoadedSchema(), [] {
    return orv::lending::NewExecutableSchema({lending::NewResolver(), {}, {}});
  });
}
