#pragma once

// The generated execution layer: one member of executionContext per
// argument decoder, field resolver, field context builder, selection set
// and marshaler of the schema's own types, each a few lines over the shared
// pipeline of runtime/ (runtime/pipeline.h), which reads each object type's
// descriptor table. Only generated/graphql and its tests include this.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated/graphql/exec.h"
#include "generated/graphql/model.h"
#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"
#include "runtime/context.h"
#include "runtime/introspection.h"
#include "runtime/marshal.h"
#include "runtime/pipeline.h"

namespace orv::generated {

using FriendList = std::optional<std::vector<std::shared_ptr<const Human>>>;

// The record behind the executable schema; copied from the Config.
class executableSchema final : public runtime::SchemaExecutor {
 public:
  explicit executableSchema(Config cfg);

  runtime::ComplexityEstimate Complexity(std::string_view type_name, std::string_view field_name,
                                         int64_t child_complexity,
                                         const gql::RawArgs& raw_args) const override;

  std::shared_ptr<const ResolverRoot> resolvers;
  DirectiveRoot directives;
  ComplexityRoot complexity;

  // The definitions of the object types, for field collection.
  const gql::TypeDefinition* query_type = nullptr;
  const gql::TypeDefinition* human_type = nullptr;

 private:
  const runtime::Marshaled* RunQueryRoot(const runtime::Context& ctx,
                                         const gql::MergedSelections& root) const override;
};

// The state of one operation, made by Exec.
class executionContext {
 public:
  using Context = runtime::Context;
  using Marshaled = runtime::Marshaled;
  using CollectedField = gql::CollectedField;
  using Selections = gql::MergedSelections;
  using FieldContextResult = runtime::FieldContextResult;
  using ArgumentMap = runtime::ArgumentMap;
  template <class T>
  using Fallible = runtime::Fallible<T>;

  executionContext(const runtime::OperationContext* operation_context,
                   const executableSchema* executable_schema)
      : operation_context(operation_context),
        executable_schema(executable_schema),
        introspection(operation_context, &executable_schema->introspection_types) {}

  const runtime::OperationContext* operation_context;
  const executableSchema* executable_schema;
  // Runs __schema and __type.
  runtime::Introspection introspection;

  // Argument decoders.
  Fallible<ArgumentMap> field_Query_human_args(const Context& ctx, const gql::RawArgs& raw) const;

  // Scalar input decoders.
  Fallible<std::string> unmarshalNID2string(const Context& ctx, const gql::RawValue& v) const;

  // Query and Human.
  const Marshaled* _Query(const Context& ctx, const Selections& sel) const;
  const Marshaled* _Query_human(const Context& ctx, const CollectedField& field) const;
  const Marshaled* _Human(const Context& ctx, const Selections& sel, const Human& obj) const;
  const Marshaled* _Human_id(const Context& ctx, const CollectedField& field,
                             const Human& obj) const;
  const Marshaled* _Human_name(const Context& ctx, const CollectedField& field,
                               const Human& obj) const;
  const Marshaled* _Human_friends(const Context& ctx, const CollectedField& field,
                                  const Human& obj) const;

  FieldContextResult fieldContext_Query_human(const Context& ctx,
                                              const CollectedField& field) const;
  FieldContextResult fieldContext_Human_id(const Context& ctx, const CollectedField& field) const;
  FieldContextResult fieldContext_Human_name(const Context& ctx, const CollectedField& field) const;
  FieldContextResult fieldContext_Human_friends(const Context& ctx,
                                                const CollectedField& field) const;

  // Output marshalers.
  const Marshaled* marshalOHuman(const Context& ctx, const Selections& sel, const Human* v) const;
  const Marshaled* marshalNHumanList(const Context& ctx, const Selections& sel,
                                     const FriendList& v) const;
  const Marshaled* marshalNID2string(const Context& ctx, const Selections& sel,
                                     std::string_view v) const;
  const Marshaled* marshalNString2string(const Context& ctx, const Selections& sel,
                                         std::string_view v) const;
};

}  // namespace orv::generated
