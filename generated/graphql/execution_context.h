#pragma once

// The generated execution layer: one member of executionContext per
// argument decoder, field resolver, field context builder, selection set
// and marshaler of the schema. Each is a few lines over the shared shapes of
// runtime/pipeline.h. Only generated/graphql and its tests include this.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "generated/graphql/exec.h"
#include "generated/graphql/model.h"
#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"
#include "gql/introspection/model.h"
#include "runtime/context.h"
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
  const gql::TypeDefinition* schema_type = nullptr;
  const gql::TypeDefinition* type_type = nullptr;
  const gql::TypeDefinition* field_type = nullptr;
  const gql::TypeDefinition* input_value_type = nullptr;
  const gql::TypeDefinition* enum_value_type = nullptr;
  const gql::TypeDefinition* directive_type = nullptr;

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
  using SchemaView = gql::introspection::SchemaView;
  using TypeView = gql::introspection::TypeView;
  using FieldRecord = gql::introspection::FieldRecord;
  using InputValueRecord = gql::introspection::InputValueRecord;
  using EnumValueRecord = gql::introspection::EnumValueRecord;
  using DirectiveRecord = gql::introspection::DirectiveRecord;

  executionContext(const runtime::OperationContext* operation_context,
                   const executableSchema* executable_schema)
      : operation_context(operation_context), executable_schema(executable_schema) {}

  const runtime::OperationContext* operation_context;
  const executableSchema* executable_schema;

  // Argument decoders.
  Fallible<ArgumentMap> field_Query_human_args(const Context& ctx, const gql::RawArgs& raw) const;
  Fallible<ArgumentMap> field_Query___type_args(const Context& ctx, const gql::RawArgs& raw) const;
  Fallible<ArgumentMap> field___Type_fields_args(const Context& ctx, const gql::RawArgs& raw) const;
  Fallible<ArgumentMap> field___Type_enumValues_args(const Context& ctx,
                                                     const gql::RawArgs& raw) const;

  // Scalar input decoders.
  Fallible<std::string> unmarshalNID2string(const Context& ctx, const gql::RawValue& v) const;
  Fallible<std::string> unmarshalNString2string(const Context& ctx, const gql::RawValue& v) const;
  Fallible<bool> unmarshalOBoolean2bool(const Context& ctx, const gql::RawValue& v) const;

  // Query and Human.
  const Marshaled* _Query(const Context& ctx, const Selections& sel) const;
  const Marshaled* _Query_human(const Context& ctx, const CollectedField& field) const;
  const Marshaled* _Query___type(const Context& ctx, const CollectedField& field) const;
  const Marshaled* _Query___schema(const Context& ctx, const CollectedField& field) const;
  const Marshaled* _Human(const Context& ctx, const Selections& sel, const Human& obj) const;
  const Marshaled* _Human_id(const Context& ctx, const CollectedField& field,
                             const Human& obj) const;
  const Marshaled* _Human_name(const Context& ctx, const CollectedField& field,
                               const Human& obj) const;
  const Marshaled* _Human_friends(const Context& ctx, const CollectedField& field,
                                  const Human& obj) const;

  FieldContextResult fieldContext_Query_human(const Context& ctx,
                                              const CollectedField& field) const;
  FieldContextResult fieldContext_Query___type(const Context& ctx,
                                               const CollectedField& field) const;
  FieldContextResult fieldContext_Query___schema(const Context& ctx,
                                                 const CollectedField& field) const;
  FieldContextResult fieldContext_Human_id(const Context& ctx, const CollectedField& field) const;
  FieldContextResult fieldContext_Human_name(const Context& ctx, const CollectedField& field) const;
  FieldContextResult fieldContext_Human_friends(const Context& ctx,
                                                const CollectedField& field) const;

  const Marshaled* marshalOHuman(const Context& ctx, const Selections& sel, const Human* v) const;
  const Marshaled* marshalNHumanList(const Context& ctx, const Selections& sel,
                                     const FriendList& v) const;
  const Marshaled* marshalNID2string(const Context& ctx, const Selections& sel,
                                     std::string_view v) const;
  const Marshaled* marshalNString2string(const Context& ctx, const Selections& sel,
                                         std::string_view v) const;
  const Marshaled* marshalOString(const Context& ctx, const Selections& sel,
                                  std::optional<std::string_view> v) const;
  const Marshaled* marshalNBoolean2bool(const Context& ctx, const Selections& sel, bool v) const;

  // Introspection: selection sets.
  const Marshaled* ___Schema(const Context& ctx, const Selections& sel,
                             const SchemaView& obj) const;
  const Marshaled* ___Type(const Context& ctx, const Selections& sel, const TypeView& obj) const;
  const Marshaled* ___Field(const Context& ctx, const Selections& sel,
                            const FieldRecord& obj) const;
  const Marshaled* ___InputValue(const Context& ctx, const Selections& sel,
                                 const InputValueRecord& obj) const;
  const Marshaled* ___EnumValue(const Context& ctx, const Selections& sel,
                                const EnumValueRecord& obj) const;
  const Marshaled* ___Directive(const Context& ctx, const Selections& sel,
                                const DirectiveRecord& obj) const;

  // Introspection: field resolvers.
  const Marshaled* ___Schema_description(const Context& ctx, const CollectedField& field,
                                         const SchemaView& obj) const;
  const Marshaled* ___Schema_types(const Context& ctx, const CollectedField& field,
                                   const SchemaView& obj) const;
  const Marshaled* ___Schema_queryType(const Context& ctx, const CollectedField& field,
                                       const SchemaView& obj) const;
  const Marshaled* ___Schema_mutationType(const Context& ctx, const CollectedField& field,
                                          const SchemaView& obj) const;
  const Marshaled* ___Schema_subscriptionType(const Context& ctx, const CollectedField& field,
                                              const SchemaView& obj) const;
  const Marshaled* ___Schema_directives(const Context& ctx, const CollectedField& field,
                                        const SchemaView& obj) const;
  const Marshaled* ___Type_kind(const Context& ctx, const CollectedField& field,
                                const TypeView& obj) const;
  const Marshaled* ___Type_name(const Context& ctx, const CollectedField& field,
                                const TypeView& obj) const;
  const Marshaled* ___Type_description(const Context& ctx, const CollectedField& field,
                                       const TypeView& obj) const;
  const Marshaled* ___Type_fields(const Context& ctx, const CollectedField& field,
                                  const TypeView& obj) const;
  const Marshaled* ___Type_interfaces(const Context& ctx, const CollectedField& field,
                                      const TypeView& obj) const;
  const Marshaled* ___Type_possibleTypes(const Context& ctx, const CollectedField& field,
                                         const TypeView& obj) const;
  const Marshaled* ___Type_enumValues(const Context& ctx, const CollectedField& field,
                                      const TypeView& obj) const;
  const Marshaled* ___Type_inputFields(const Context& ctx, const CollectedField& field,
                                       const TypeView& obj) const;
  const Marshaled* ___Type_ofType(const Context& ctx, const CollectedField& field,
                                  const TypeView& obj) const;
  const Marshaled* ___Type_specifiedByURL(const Context& ctx, const CollectedField& field,
                                          const TypeView& obj) const;
  const Marshaled* ___Field_name(const Context& ctx, const CollectedField& field,
                                 const FieldRecord& obj) const;
  const Marshaled* ___Field_description(const Context& ctx, const CollectedField& field,
                                        const FieldRecord& obj) const;
  const Marshaled* ___Field_args(const Context& ctx, const CollectedField& field,
                                 const FieldRecord& obj) const;
  const Marshaled* ___Field_type(const Context& ctx, const CollectedField& field,
                                 const FieldRecord& obj) const;
  const Marshaled* ___Field_isDeprecated(const Context& ctx, const CollectedField& field,
                                         const FieldRecord& obj) const;
  const Marshaled* ___Field_deprecationReason(const Context& ctx, const CollectedField& field,
                                              const FieldRecord& obj) const;
  const Marshaled* ___InputValue_name(const Context& ctx, const CollectedField& field,
                                      const InputValueRecord& obj) const;
  const Marshaled* ___InputValue_description(const Context& ctx, const CollectedField& field,
                                             const InputValueRecord& obj) const;
  const Marshaled* ___InputValue_type(const Context& ctx, const CollectedField& field,
                                      const InputValueRecord& obj) const;
  const Marshaled* ___InputValue_defaultValue(const Context& ctx, const CollectedField& field,
                                              const InputValueRecord& obj) const;
  const Marshaled* ___EnumValue_name(const Context& ctx, const CollectedField& field,
                                     const EnumValueRecord& obj) const;
  const Marshaled* ___EnumValue_description(const Context& ctx, const CollectedField& field,
                                            const EnumValueRecord& obj) const;
  const Marshaled* ___EnumValue_isDeprecated(const Context& ctx, const CollectedField& field,
                                             const EnumValueRecord& obj) const;
  const Marshaled* ___EnumValue_deprecationReason(const Context& ctx, const CollectedField& field,
                                                  const EnumValueRecord& obj) const;
  const Marshaled* ___Directive_name(const Context& ctx, const CollectedField& field,
                                     const DirectiveRecord& obj) const;
  const Marshaled* ___Directive_description(const Context& ctx, const CollectedField& field,
                                            const DirectiveRecord& obj) const;
  const Marshaled* ___Directive_locations(const Context& ctx, const CollectedField& field,
                                          const DirectiveRecord& obj) const;
  const Marshaled* ___Directive_args(const Context& ctx, const CollectedField& field,
                                     const DirectiveRecord& obj) const;
  const Marshaled* ___Directive_isRepeatable(const Context& ctx, const CollectedField& field,
                                             const DirectiveRecord& obj) const;

  // Introspection: field context builders of the object-valued fields.
  FieldContextResult fieldContext___Schema_types(const Context& ctx,
                                                 const CollectedField& field) const;
  FieldContextResult fieldContext___Schema_queryType(const Context& ctx,
                                                     const CollectedField& field) const;
  FieldContextResult fieldContext___Schema_mutationType(const Context& ctx,
                                                        const CollectedField& field) const;
  FieldContextResult fieldContext___Schema_subscriptionType(const Context& ctx,
                                                            const CollectedField& field) const;
  FieldContextResult fieldContext___Schema_directives(const Context& ctx,
                                                      const CollectedField& field) const;
  FieldContextResult fieldContext___Type_fields(const Context& ctx,
                                                const CollectedField& field) const;
  FieldContextResult fieldContext___Type_interfaces(const Context& ctx,
                                                    const CollectedField& field) const;
  FieldContextResult fieldContext___Type_possibleTypes(const Context& ctx,
                                                       const CollectedField& field) const;
  FieldContextResult fieldContext___Type_enumValues(const Context& ctx,
                                                    const CollectedField& field) const;
  FieldContextResult fieldContext___Type_inputFields(const Context& ctx,
                                                     const CollectedField& field) const;
  FieldContextResult fieldContext___Type_ofType(const Context& ctx,
                                                const CollectedField& field) const;
  FieldContextResult fieldContext___Field_args(const Context& ctx,
                                               const CollectedField& field) const;
  FieldContextResult fieldContext___Field_type(const Context& ctx,
                                               const CollectedField& field) const;
  FieldContextResult fieldContext___InputValue_type(const Context& ctx,
                                                    const CollectedField& field) const;
  FieldContextResult fieldContext___Directive_args(const Context& ctx,
                                                   const CollectedField& field) const;

  // Introspection: list and element marshalers.
  const Marshaled* marshalNTypeList(const Context& ctx, const Selections& sel,
                                    const std::vector<TypeView>& v) const;
  const Marshaled* marshalOTypeList(const Context& ctx, const Selections& sel,
                                    const std::vector<TypeView>* v) const;
  const Marshaled* marshalNDirectiveList(const Context& ctx, const Selections& sel,
                                         const std::vector<DirectiveRecord>& v) const;
  const Marshaled* marshalNInputValueList(const Context& ctx, const Selections& sel,
                                          const std::vector<InputValueRecord>& v) const;
  const Marshaled* marshalOInputValueList(const Context& ctx, const Selections& sel,
                                          const std::vector<InputValueRecord>* v) const;
  const Marshaled* marshalOFieldList(const Context& ctx, const Selections& sel,
                                     const std::vector<FieldRecord>* v) const;
  const Marshaled* marshalOEnumValueList(const Context& ctx, const Selections& sel,
                                         const std::vector<EnumValueRecord>* v) const;
  const Marshaled* marshalNDirectiveLocationList(const Context& ctx, const Selections& sel,
                                                 const std::vector<std::string_view>& v) const;
  const Marshaled* marshalNType(const Context& ctx, const Selections& sel, const TypeView& v) const;
  const Marshaled* marshalNTypeRef(const Context& ctx, const Selections& sel,
                                   const std::optional<TypeView>& v) const;
  const Marshaled* marshalNField(const Context& ctx, const Selections& sel,
                                 const FieldRecord& v) const;
  const Marshaled* marshalNInputValue(const Context& ctx, const Selections& sel,
                                      const InputValueRecord& v) const;
  const Marshaled* marshalN__TypeKind2string(const Context& ctx, const Selections& sel,
                                             std::string_view v) const;
  const Marshaled* marshalN__DirectiveLocation2string(const Context& ctx, const Selections& sel,
                                                      std::string_view v) const;

 private:
  // The pipeline of a leaf field of an introspection type, whose context is
  // built in place: get() is the resolving step, marshal a marshaler member
  // or a callable (ctx, sel, value).
  template <class Get, class Marshal>
  const Marshaled* Leaf(const Context& ctx, const CollectedField& field, std::string_view object,
                        bool is_method, std::string_view leaf_type, bool non_null, Get&& get,
                        Marshal marshal) const;
  // The pipeline of a field with a context builder of its own.
  template <class Get, class Marshal>
  const Marshaled* Field(const Context& ctx, const CollectedField& field,
                         FieldContextResult&& built, bool non_null, Get&& get,
                         Marshal marshal) const;
  template <class Marshal, class T>
  const Marshaled* CallMarshal(Marshal marshal, const Context& ctx, const Selections& sel,
                               const T& value) const;
};

}  // namespace orv::generated

namespace orv::generated {

template <class Marshal, class T>
const runtime::Marshaled* executionContext::CallMarshal(Marshal marshal, const Context& ctx,
                                                        const Selections& sel,
                                                        const T& value) const {
  if constexpr (std::is_member_function_pointer_v<Marshal>) {
    return (this->*marshal)(ctx, sel, value);
  } else {
    return marshal(ctx, sel, value);
  }
}

template <class Get, class Marshal>
const runtime::Marshaled* executionContext::Leaf(const Context& ctx, const CollectedField& field,
                                                 std::string_view object, bool is_method,
                                                 std::string_view leaf_type, bool non_null,
                                                 Get&& get, Marshal marshal) const {
  using T = std::decay_t<std::invoke_result_t<Get&>>;
  runtime::FieldContext context = runtime::MakeFieldContext(object, field, is_method, false,
                                                            runtime::ChildLookup::Leaf(leaf_type));
  return runtime::RunField<T>(
      ctx, context, non_null,
      [&](const Context&, const runtime::FieldContext&) {
        return runtime::Resolved<T>{get(), std::nullopt};
      },
      [&](const Context& c, const T& value) {
        return CallMarshal(marshal, c, field.selections, value);
      });
}

template <class Get, class Marshal>
const runtime::Marshaled* executionContext::Field(const Context& ctx, const CollectedField& field,
                                                  FieldContextResult&& built, bool non_null,
                                                  Get&& get, Marshal marshal) const {
  using T = std::decay_t<std::invoke_result_t<Get&, const runtime::FieldContext&>>;
  return runtime::RunField<T>(
      ctx, std::move(built), non_null,
      [&](const Context&, const runtime::FieldContext& self) {
        return runtime::Resolved<T>{get(self), std::nullopt};
      },
      [&](const Context& c, const T& value) {
        return CallMarshal(marshal, c, field.selections, value);
      });
}

}  // namespace orv::generated
