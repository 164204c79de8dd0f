#pragma once

#include <cstdint>
#include <string_view>

#include "gql/execution/arguments.h"
#include "gql/execution/coerce.h"
#include "gql/typesystem/schema.h"
#include "runtime/context.h"
#include "runtime/response.h"

namespace orv::runtime {

// A complexity estimate, or none (ok false).
struct ComplexityEstimate {
  int64_t value = 0;
  bool ok = false;
};

// What the operation pipeline runs operations through. Implementations are
// made once at start-up and only read afterwards.
class ExecutableSchema {
 public:
  virtual ~ExecutableSchema() = default;

  // The estimate of one field from the complexity of its selections and its
  // raw argument map.
  virtual ComplexityEstimate Complexity(std::string_view type_name, std::string_view field_name,
                                        int64_t child_complexity,
                                        const gql::RawArgs& raw_args) const = 0;
  // Prepares the operation of ctx.operation and returns its response
  // handler; the operation runs when the handler is first called, with a
  // context that carries the response context. Throws when ctx carries no
  // operation context.
  virtual ResponseHandler Exec(const Context& ctx) const = 0;
  // The schema every operation is validated against; the same on every call.
  virtual const gql::Schema& Schema() const = 0;
  // What variable coercion asks about values of the schema's custom
  // scalars; none when it has none.
  virtual const gql::ScalarCheck* CustomScalars() const { return nullptr; }
};

}  // namespace orv::runtime
