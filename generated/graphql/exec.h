#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "generated/graphql/resolver_root.h"
#include "gql/typesystem/loader.h"
#include "gql/typesystem/schema.h"
#include "runtime/executable_schema.h"
#include "runtime/executor.h"

// The execution layer of the schema in schema/schema.graphql: what the
// operation pipeline runs operations through.
namespace orv::generated {

// The schema declares no directive that needs an implementation.
struct DirectiveRoot {};

// Per-field complexity estimates, grouped by object type; unset functions
// give no estimate.
struct ComplexityRoot {
  struct HumanComplexity {
    std::function<int64_t(int64_t child_complexity)> Friends;
    std::function<int64_t(int64_t child_complexity)> ID;
    std::function<int64_t(int64_t child_complexity)> Name;
  };
  struct QueryComplexity {
    std::function<int64_t(int64_t child_complexity, std::string_view id)> Human;
  };
  HumanComplexity Human;
  QueryComplexity Query;
};

struct Config {
  std::shared_ptr<const ResolverRoot> Resolvers;
  DirectiveRoot Directives;
  ComplexityRoot Complexity;
};

// The executable schema over cfg's resolvers; made once, read-only after.
std::shared_ptr<runtime::ExecutableSchema> NewExecutableSchema(Config cfg);

// The schema text as a source: "../../schema/schema.graphql", not built in.
const std::vector<gql::Source>& Sources();
// The prelude and Sources() loaded into one schema, once, with the types
// that the execution layer runs; the program decides what a failed load
// does.
const runtime::SchemaLoad& LoadedSchema();
// The loaded schema; throws std::runtime_error with the load's error when it
// failed.
const gql::Schema& ParsedSchema();

}  // namespace orv::generated
