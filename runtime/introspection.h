/*
 * Answers introspection queries by a recursive walk whose steps share three method shapes. A root
 * field starts it. The Object methods take a selection set and one model value, the resolvers take
 * one collected field and that same value, and the Marshal methods take a child value with a
 * selection set again, so a type can lead to its fields, their types and so on as deep as the
 * query asks. Every method is const and returns its result, and the only state held between them
 * is two borrowed pointers to const objects.
 */
#pragma once

// The introspection executor: the root fields __schema and __type and the
// selection sets of the introspection types, over the read-only model of
// gql/introspection. It is the same for every schema; an executable schema
// runs the introspection fields of its query root through it.

#include <optional>
#include <string_view>
#include <vector>

#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"
#include "gql/introspection/model.h"
#include "gql/typesystem/schema.h"
#include "runtime/context.h"
#include "runtime/marshal.h"

namespace orv::runtime {

// The introspection object types of a loaded schema (LoadSchema checks that
// it has them).
struct IntrospectionTypes {
  // Explicit, so a Schema is never silently converted into this struct. The pointers below have no
  // default initializers, so one added later holds an indeterminate value unless this constructor
  // sets it.
  explicit IntrospectionTypes(const gql::Schema& schema);

  // Raw pointers, and the struct declares no destructor to free them: the schema and its
  // definitions must outlive it. Copying the struct copies only the pointers, so copies share the
  // same definitions.
  const gql::Schema* schema;
  // One pointer for each introspection object type. The two introspection enums, __TypeKind and
  // __DirectiveLocation, have none: they take no selection set, and their values are passed as
  // strings to MarshalTypeKind and MarshalDirectiveLocation.
  const gql::TypeDefinition* schema_type;
  const gql::TypeDefinition* type_type;
  const gql::TypeDefinition* field_type;
  const gql::TypeDefinition* input_value_type;
  const gql::TypeDefinition* enum_value_type;
  const gql::TypeDefinition* directive_type;
};

// The introspection of one operation. Every member is public, so that the
// descriptor tables of the introspection types can name them.
class Introspection {
 public:
  using Selections = gql::MergedSelections;
  using CollectedField = gql::CollectedField;
  using SchemaView = gql::introspection::SchemaView;
  using TypeView = gql::introspection::TypeView;
  using FieldRecord = gql::introspection::FieldRecord;
  using InputValueRecord = gql::introspection::InputValueRecord;
  using EnumValueRecord = gql::introspection::EnumValueRecord;
  using DirectiveRecord = gql::introspection::DirectiveRecord;

  // Stores both pointers as given and copies nothing behind them, so the operation context and the
  // types must live as long as this object. In the initializers the name outside the parentheses
  // is the member and the one inside is the parameter.
  Introspection(const OperationContext* operation_context, const IntrospectionTypes* types)
      : operation_context(operation_context), types(types) {}

  const OperationContext* operation_context;
  const IntrospectionTypes* types;

  // The root field __type or __schema, by the field's name.
  const Marshaled* RunRootField(const Context& ctx, const CollectedField& field) const {
    // Only __type is tested for, and every other name falls through to RunSchema. Callers must
    // therefore pass nothing but the two introspection root fields: a field named __typename, for
    // example, would be run as __schema.
    return field.Name() == "__type" ? RunType(ctx, field) : RunSchema(ctx, field);
  }

  // Root fields.
  const Marshaled* RunType(const Context& ctx, const CollectedField& field) const;
  // Takes no arguments in GraphQL, which is why __type has an argument decoder below and __schema
  // has none. The two also differ in nullability: __type may be null, __schema may not.
  const Marshaled* RunSchema(const Context& ctx, const CollectedField& field) const;
  // The root counterparts of the context builders further down, kept apart because the root fields
  // have no introspection object as their parent.
  FieldContextResult TypeRootContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult SchemaRootContext(const Context& ctx, const CollectedField& field) const;

  // Argument decoders.
  Fallible<ArgumentMap> TypeArgs(const Context& ctx, const gql::RawArgs& raw) const;
  // The decoders for fields and enumValues, the two fields of __Type that are given one here. In
  // GraphQL both accept includeDeprecated, which defaults to false, so deprecated entries appear
  // only on request. The Fallible result lets a decoder report a failure in place of a map.
  Fallible<ArgumentMap> TypeFieldsArgs(const Context& ctx, const gql::RawArgs& raw) const;
  Fallible<ArgumentMap> TypeEnumValuesArgs(const Context& ctx, const gql::RawArgs& raw) const;

  // selection sets.
  const Marshaled* SchemaObject(const Context& ctx, const Selections& sel,
                                const SchemaView& obj) const;
  // The method the walk returns to most: fields, arguments, wrapped types and the schema's root
  // operations all lead to a type. Recursion is bounded by the nesting of the selection set, not
  // by the schema, whose types may refer to each other in cycles.
  const Marshaled* TypeObject(const Context& ctx, const Selections& sel, const TypeView& obj) const;
  const Marshaled* FieldObject(const Context& ctx, const Selections& sel,
                               const FieldRecord& obj) const;
  const Marshaled* InputValueObject(const Context& ctx, const Selections& sel,
                                    const InputValueRecord& obj) const;
  const Marshaled* EnumValueObject(const Context& ctx, const Selections& sel,
                                   const EnumValueRecord& obj) const;
  const Marshaled* DirectiveObject(const Context& ctx, const Selections& sel,
                                   const DirectiveRecord& obj) const;

  // field resolvers.
  const Marshaled* SchemaDescription(const Context& ctx, const CollectedField& field,
                                     const SchemaView& obj) const;
  // In these names the prefix is the introspection type that owns the field and the rest is the
  // field: TypeFields is __Type.fields, while FieldType is __Field.type. Resolvers of one owner
  // share one signature, so a table can hold them under a single member pointer type; changing one
  // alone breaks that.
  const Marshaled* SchemaTypes(const Context& ctx, const CollectedField& field,
                               const SchemaView& obj) const;
  const Marshaled* SchemaQueryType(const Context& ctx, const CollectedField& field,
                                   const SchemaView& obj) const;
  // A schema need not define mutations or subscriptions, so these two fields are nullable in
  // GraphQL, whereas queryType is not.
  const Marshaled* SchemaMutationType(const Context& ctx, const CollectedField& field,
                                      const SchemaView& obj) const;
  const Marshaled* SchemaSubscriptionType(const Context& ctx, const CollectedField& field,
                                          const SchemaView& obj) const;
  const Marshaled* SchemaDirectives(const Context& ctx, const CollectedField& field,
                                    const SchemaView& obj) const;
  const Marshaled* TypeKind(const Context& ctx, const CollectedField& field,
                            const TypeView& obj) const;
  // Null for the LIST and NON_NULL wrappers, which have no name in GraphQL. This is the name
  // field, not the __typename meta field.
  const Marshaled* TypeName(const Context& ctx, const CollectedField& field,
                            const TypeView& obj) const;
  const Marshaled* TypeDescription(const Context& ctx, const CollectedField& field,
                                   const TypeView& obj) const;
  const Marshaled* TypeFields(const Context& ctx, const CollectedField& field,
                              const TypeView& obj) const;
  const Marshaled* TypeInterfaces(const Context& ctx, const CollectedField& field,
                                  const TypeView& obj) const;
  const Marshaled* TypePossibleTypes(const Context& ctx, const CollectedField& field,
                                     const TypeView& obj) const;
  const Marshaled* TypeEnumValues(const Context& ctx, const CollectedField& field,
                                  const TypeView& obj) const;
  const Marshaled* TypeInputFields(const Context& ctx, const CollectedField& field,
                                   const TypeView& obj) const;
  // Peels off one wrapper per step. For [String!]! the chain is NON_NULL, LIST, NON_NULL, String,
  // so a query needs three nested ofType selections to reach the name, and a fourth gives null.
  const Marshaled* TypeOfType(const Context& ctx, const CollectedField& field,
                              const TypeView& obj) const;
  const Marshaled* TypeSpecifiedByURL(const Context& ctx, const CollectedField& field,
                                      const TypeView& obj) const;
  const Marshaled* FieldName(const Context& ctx, const CollectedField& field,
                             const FieldRecord& obj) const;
  const Marshaled* FieldDescription(const Context& ctx, const CollectedField& field,
                                    const FieldRecord& obj) const;
  const Marshaled* FieldArgs(const Context& ctx, const CollectedField& field,
                             const FieldRecord& obj) const;
  const Marshaled* FieldType(const Context& ctx, const CollectedField& field,
                             const FieldRecord& obj) const;
  const Marshaled* FieldIsDeprecated(const Context& ctx, const CollectedField& field,
                                     const FieldRecord& obj) const;
  // Nullable in GraphQL, unlike isDeprecated, which is a non-null Boolean.
  const Marshaled* FieldDeprecationReason(const Context& ctx, const CollectedField& field,
                                          const FieldRecord& obj) const;
  const Marshaled* InputValueName(const Context& ctx, const CollectedField& field,
                                  const InputValueRecord& obj) const;
  const Marshaled* InputValueDescription(const Context& ctx, const CollectedField& field,
                                         const InputValueRecord& obj) const;
  const Marshaled* InputValueType(const Context& ctx, const CollectedField& field,
                                  const InputValueRecord& obj) const;
  const Marshaled* InputValueDefaultValue(const Context& ctx, const CollectedField& field,
                                          const InputValueRecord& obj) const;
  const Marshaled* EnumValueName(const Context& ctx, const CollectedField& field,
                                 const EnumValueRecord& obj) const;
  const Marshaled* EnumValueDescription(const Context& ctx, const CollectedField& field,
                                        const EnumValueRecord& obj) const;
  const Marshaled* EnumValueIsDeprecated(const Context& ctx, const CollectedField& field,
                                         const EnumValueRecord& obj) const;
  const Marshaled* EnumValueDeprecationReason(const Context& ctx, const CollectedField& field,
                                              const EnumValueRecord& obj) const;
  const Marshaled* DirectiveName(const Context& ctx, const CollectedField& field,
                                 const DirectiveRecord& obj) const;
  const Marshaled* DirectiveDescription(const Context& ctx, const CollectedField& field,
                                        const DirectiveRecord& obj) const;
  // A list of enum values rather than objects, so it has no context builder below, unlike args of
  // the same type.
  const Marshaled* DirectiveLocations(const Context& ctx, const CollectedField& field,
                                      const DirectiveRecord& obj) const;
  const Marshaled* DirectiveArgs(const Context& ctx, const CollectedField& field,
                                 const DirectiveRecord& obj) const;
  const Marshaled* DirectiveIsRepeatable(const Context& ctx, const CollectedField& field,
                                         const DirectiveRecord& obj) const;

  // field context builders of the object-valued fields.
  FieldContextResult SchemaTypesContext(const Context& ctx, const CollectedField& field) const;
  // A builder gets the context and the field but no parent object, so what it returns cannot
  // depend on the value being resolved. A new object-valued resolver needs a matching builder
  // here; leaf fields such as name and kind have none.
  FieldContextResult SchemaQueryTypeContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult SchemaMutationTypeContext(const Context& ctx,
                                               const CollectedField& field) const;
  FieldContextResult SchemaSubscriptionTypeContext(const Context& ctx,
                                                   const CollectedField& field) const;
  FieldContextResult SchemaDirectivesContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult TypeFieldsContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult TypeInterfacesContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult TypePossibleTypesContext(const Context& ctx,
                                              const CollectedField& field) const;
  FieldContextResult TypeEnumValuesContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult TypeInputFieldsContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult TypeOfTypeContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult FieldArgsContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult FieldTypeContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult InputValueTypeContext(const Context& ctx, const CollectedField& field) const;
  FieldContextResult DirectiveArgsContext(const Context& ctx, const CollectedField& field) const;

  // list and element marshalers.
  const Marshaled* MarshalTypeList(const Context& ctx, const Selections& sel,
                                   const std::vector<TypeView>& v) const;
  // The pointer keeps two cases apart that a reference could not: null for a list that does not
  // apply, and an empty vector for one that applies but has no entries. In GraphQL an object type
  // has null possibleTypes, yet an empty interfaces list if it implements none.
  const Marshaled* MarshalTypeListOrNull(const Context& ctx, const Selections& sel,
                                         const std::vector<TypeView>* v) const;
  const Marshaled* MarshalDirectiveList(const Context& ctx, const Selections& sel,
                                        const std::vector<DirectiveRecord>& v) const;
  // Two forms for input values because GraphQL makes args of a field or directive non-null, while
  // inputFields is null for anything but an input object.
  const Marshaled* MarshalInputValueList(const Context& ctx, const Selections& sel,
                                         const std::vector<InputValueRecord>& v) const;
  const Marshaled* MarshalInputValueListOrNull(const Context& ctx, const Selections& sel,
                                               const std::vector<InputValueRecord>* v) const;
  const Marshaled* MarshalFieldListOrNull(const Context& ctx, const Selections& sel,
                                          const std::vector<FieldRecord>* v) const;
  // Enum values and directives have a list marshaler but no element marshaler of their own, unlike
  // types, fields and input values.
  const Marshaled* MarshalEnumValueListOrNull(const Context& ctx, const Selections& sel,
                                              const std::vector<EnumValueRecord>* v) const;
  // The vector holds views, not copies, so the characters must stay alive for as long as the views
  // are read.
  const Marshaled* MarshalDirectiveLocationList(const Context& ctx, const Selections& sel,
                                                const std::vector<std::string_view>& v) const;
  const Marshaled* MarshalType(const Context& ctx, const Selections& sel, const TypeView& v) const;
  // The optional form of MarshalType, for a reference that may be absent, such as ofType on a
  // named type.
  const Marshaled* MarshalTypeRef(const Context& ctx, const Selections& sel,
                                  const std::optional<TypeView>& v) const;
  const Marshaled* MarshalField(const Context& ctx, const Selections& sel,
                                const FieldRecord& v) const;
  const Marshaled* MarshalInputValue(const Context& ctx, const Selections& sel,
                                     const InputValueRecord& v) const;
  // The leaf marshalers also take a selection set, though a leaf has no subfields, which keeps
  // context, selections and value in the same order for every marshaler.
  const Marshaled* MarshalTypeKind(const Context& ctx, const Selections& sel,
                                   std::string_view v) const;
  const Marshaled* MarshalDirectiveLocation(const Context& ctx, const Selections& sel,
                                            std::string_view v) const;
  const Marshaled* MarshalNonNullString(const Context& ctx, const Selections& sel,
                                        std::string_view v) const;
  // The optional tells a missing text, such as an absent description, from one that is present but
  // has no characters.
  const Marshaled* MarshalNullableString(const Context& ctx, const Selections& sel,
                                         std::optional<std::string_view> v) const;
  const Marshaled* MarshalBoolean(const Context& ctx, const Selections& sel, bool v) const;
};

}  // namespace orv::runtime
