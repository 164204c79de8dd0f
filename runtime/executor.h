#pragma once

// The part of an executable schema that is the same for every schema: the
// start-up load of its schema, Exec's operation dispatch and the run of a
// query operation. A generated schema adds its root selection set and its
// complexity estimates.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gql/execution/collect.h"
#include "gql/typesystem/loader.h"
#include "gql/typesystem/schema.h"
#include "runtime/context.h"
#include "runtime/executable_schema.h"
#include "runtime/introspection.h"
#include "runtime/marshal.h"

namespace orv::runtime {

// The schema of some sources loaded behind the built-in prelude, or why it
// could not be loaded.
struct SchemaLoad {
  std::shared_ptr<const gql::Schema> schema;
  // Empty when loaded; else the text for standard error (without a line break).
  std::string error;
};

// Loads `sources` behind the prelude and checks that the schema has the
// object types an executable schema of it runs: `required` and those of
// introspection. Reports a failure instead of acting on it; the program
// decides what a failed load does.
SchemaLoad LoadSchema(const std::vector<gql::Source>& sources,
                      std::span<const std::string_view> required);

class SchemaExecutor : public ExecutableSchema {
 public:
  // A query, and a mutation when the schema has a mutation root, gets a
  // handler that runs it on its first call and yields nothing afterwards;
  // any other operation one that yields the error "unsupported GraphQL
  // operation" once.
  ResponseHandler Exec(const Context& ctx) const final;
  const gql::Schema& Schema() const final { return schema_; }

  // Runs a query or mutation on ctx's operation: its root selections
  // through RunQueryRoot or RunMutationRoot in an arena and collect cache of
  // its own, and writes the data text.
  Response RunQuery(const Context& ctx, const OperationContext& operation) const;

  // The schema's introspection types, for the introspection of its operations.
  const IntrospectionTypes introspection_types;

 protected:
  // `schema` is a loaded schema that outlives this; `input_decoders` the
  // schema's table of input decoders.
  SchemaExecutor(const gql::Schema& schema, const void* input_decoders)
      : introspection_types(schema), schema_(schema), input_decoders_(input_decoders) {}

  // The definition of a type that LoadSchema required.
  const gql::TypeDefinition* Type(std::string_view name) const { return schema_.FindType(name); }

  // Runs the root selection set of the query of ctx.operation.
  virtual const Marshaled* RunQueryRoot(const Context& ctx,
                                        const gql::MergedSelections& root) const = 0;
  // Whether the schema has a mutation root, and running the root selection
  // set of a mutation (called only when it has).
  virtual bool HasMutationRoot() const { return false; }
  virtual const Marshaled* RunMutationRoot(const Context& ctx,
                                           const gql::MergedSelections& root) const;

 private:
  const gql::Schema& schema_;
  const void* input_decoders_;
};

}  // namespace orv::runtime
