/*
 * Answers GraphQL introspection: the root fields __type and __schema, and the selections made
 * below them on the six introspection object types. A root field first checks whether the
 * operation disables introspection, then takes a view of the executable schema and passes it to a
 * selection-set method, which runs runtime::ExecuteObject over a constexpr field table. The table
 * rows point to field methods, which read one value through Leaf or Field and give it to a
 * marshaler. Marshalers of object values call the selection-set methods again, so control recurses
 * along the query's selections. The methods are const and share the context's executable_schema
 * and operation_context.
 */
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "generated/graphql/execution_context.h"
#include "generated/graphql/lookups.h"
#include "generated/graphql/messages.h"

namespace orv::generated {
namespace {

using runtime::Context;
using runtime::FieldContext;
using runtime::Marshaled;
using runtime::Resolved;
using SchemaView = gql::introspection::SchemaView;
using TypeView = gql::introspection::TypeView;
using FieldRecord = gql::introspection::FieldRecord;
using InputValueRecord = gql::introspection::InputValueRecord;
using EnumValueRecord = gql::introspection::EnumValueRecord;
using DirectiveRecord = gql::introspection::DirectiveRecord;
using EC = executionContext;

// The introspection types implement no interface and belong to no union, so each list holds just
// the type's own name.
constexpr std::string_view __SchemaImplementors[] = {"__Schema"};
constexpr std::string_view __TypeImplementors[] = {"__Type"};
constexpr std::string_view __FieldImplementors[] = {"__Field"};
constexpr std::string_view __InputValueImplementors[] = {"__InputValue"};
constexpr std::string_view __EnumValueImplementors[] = {"__EnumValue"};
constexpr std::string_view __DirectiveImplementors[] = {"__Directive"};

// Each text is finished JSON, so the quotes are part of the value. The constants stand at
// namespace scope because the object types below keep their addresses, and a constexpr object may
// only point to static storage.
constexpr runtime::JsonText kSchemaTypename("\"__Schema\"");
constexpr runtime::JsonText kTypeTypename("\"__Type\"");
constexpr runtime::JsonText kFieldTypename("\"__Field\"");
constexpr runtime::JsonText kInputValueTypename("\"__InputValue\"");
constexpr runtime::JsonText kEnumValueTypename("\"__EnumValue\"");
constexpr runtime::JsonText kDirectiveTypename("\"__Directive\"");

// Each row gives a field's schema name, its nullability and the method that answers it. The
// nullability is stated again in the method's own call to Leaf or Field, so a change to one has to
// be made in both places.
constexpr runtime::ObjectField<EC, SchemaView> kSchemaFields[] = {
    {"description", kNullable, &EC::___Schema_description},
    {"types", kNonNull, &EC::___Schema_types},
    {"queryType", kNonNull, &EC::___Schema_queryType},
    {"mutationType", kNullable, &EC::___Schema_mutationType},
    {"subscriptionType", kNullable, &EC::___Schema_subscriptionType},
    {"directives", kNonNull, &EC::___Schema_directives},
};
// Only kind is non-null, because the other fields depend on which kind of type is asked. For
// Human! the kind is NON_NULL, the name is null and ofType leads to Human; a plain scalar has no
// fields to list.
constexpr runtime::ObjectField<EC, TypeView> kTypeFields[] = {
    {"kind", kNonNull, &EC::___Type_kind},
    {"name", kNullable, &EC::___Type_name},
    {"description", kNullable, &EC::___Type_description},
    {"fields", kNullable, &EC::___Type_fields},
    {"interfaces", kNullable, &EC::___Type_interfaces},
    {"possibleTypes", kNullable, &EC::___Type_possibleTypes},
    {"enumValues", kNullable, &EC::___Type_enumValues},
    {"inputFields", kNullable, &EC::___Type_inputFields},
    {"ofType", kNullable, &EC::___Type_ofType},
    {"specifiedByURL", kNullable, &EC::___Type_specifiedByURL},
};
// args is non-null: a field that takes no arguments has an empty list here, not a null one.
constexpr runtime::ObjectField<EC, FieldRecord> kFieldFields[] = {
    {"name", kNonNull, &EC::___Field_name},
    {"description", kNullable, &EC::___Field_description},
    {"args", kNonNull, &EC::___Field_args},
    {"type", kNonNull, &EC::___Field_type},
    {"isDeprecated", kNonNull, &EC::___Field_isDeprecated},
    {"deprecationReason", kNullable, &EC::___Field_deprecationReason},
};
// type is the one row here that leads to another object; the other three end in strings or null.
constexpr runtime::ObjectField<EC, InputValueRecord> kInputValueFields[] = {
    {"name", kNonNull, &EC::___InputValue_name},
    {"description", kNullable, &EC::___InputValue_description},
    {"type", kNonNull, &EC::___InputValue_type},
    {"defaultValue", kNullable, &EC::___InputValue_defaultValue},
};
// All four rows are answered through Leaf, so an enum value ends the recursion: no further object
// can be selected below it.
constexpr runtime::ObjectField<EC, EnumValueRecord> kEnumValueFields[] = {
    {"name", kNonNull, &EC::___EnumValue_name},
    {"description", kNullable, &EC::___EnumValue_description},
    {"isDeprecated", kNonNull, &EC::___EnumValue_isDeprecated},
    {"deprecationReason", kNullable, &EC::___EnumValue_deprecationReason},
};
// args is the one row that leads to other objects. locations is a list too, but of enum names,
// which take no selections.
constexpr runtime::ObjectField<EC, DirectiveRecord> kDirectiveFields[] = {
    {"name", kNonNull, &EC::___Directive_name},
    {"description", kNullable, &EC::___Directive_description},
    {"locations", kNonNull, &EC::___Directive_locations},
    {"args", kNonNull, &EC::___Directive_args},
    {"isRepeatable", kNonNull, &EC::___Directive_isRepeatable},
};

// Ties together the type name, the implementor list and the field table. All three must belong to
// the same type. The record type in the template arguments is the one that the table's methods
// take as obj, so a table made for another record does not fit.
constexpr runtime::ObjectType<EC, SchemaView> kSchemaType = {&kSchemaTypename, __SchemaImplementors,
                                                             kSchemaFields};
constexpr runtime::ObjectType<EC, TypeView> kTypeType = {&kTypeTypename, __TypeImplementors,
                                                         kTypeFields};
constexpr runtime::ObjectType<EC, FieldRecord> kFieldType = {&kFieldTypename, __FieldImplementors,
                                                             kFieldFields};
constexpr runtime::ObjectType<EC, InputValueRecord> kInputValueType = {
    &kInputValueTypename, __InputValueImplementors, kInputValueFields};
constexpr runtime::ObjectType<EC, EnumValueRecord> kEnumValueType = {
    &kEnumValueTypename, __EnumValueImplementors, kEnumValueFields};
constexpr runtime::ObjectType<EC, DirectiveRecord> kDirectiveType = {
    &kDirectiveTypename, __DirectiveImplementors, kDirectiveFields};

// A field context builder without arguments; it cannot fail.
runtime::FieldContextResult Plain(std::string_view object, const gql::CollectedField& field,
                                  bool is_method, runtime::ChildLookup child) {
  // kNotResolver fits the fields built here, since their values come from the loaded schema and
  // not from a resolver. child must be the lookup of the type that the field returns, or of its
  // element type for a list: TypeLookup for queryType, DirectiveLookup for directives.
  return runtime::MakeBuilt(object, field, is_method, kNotResolver, child);
}

// The operation in ctx takes precedence, and fallback counts only when ctx has none. If
// ctx.operation permits introspection and fallback disables it, the result is false; if
// ctx.operation is null, the same fallback gives true.
bool IntrospectionDisabled(const Context& ctx, const runtime::OperationContext* fallback) {
  const runtime::OperationContext* operation = ctx.operation != nullptr ? ctx.operation : fallback;
  // The null test comes first because both sources may be null; in that case the result is false
  // and introspection goes ahead.
  return operation != nullptr && operation->disable_introspection;
}

// Marshalers of the raw values that the tables give by reference or as
// "none or a view".
auto TypeOrNull(const EC* ec) {
  // ec is captured by value because the lambda is returned and outlives this call's parameters.
  // The executionContext it points to must still exist when the lambda runs.
  return [ec](const Context& c, const gql::MergedSelections& sel,
              const std::optional<TypeView>& v) -> const Marshaled* {
    // An empty optional becomes null without an error, which suits fields that may be absent.
    // marshalNTypeRef takes the same kind of value but records an error for it.
    return v.has_value() ? ec->___Type(c, sel, *v) : runtime::Null();
  };
}

// Turns a marshaler that takes a list into one that takes a pointer to it, so a field method can
// hand over the address of a record's member instead of a copy. List is deduced from the member
// function, but T appears only inside the returned lambda, so callers have to name it, as in
// Deref<std::vector<InputValueRecord>>.
template <class T, class List>
auto Deref(const EC* ec,
           const Marshaled* (EC::*marshal)(const Context&, const gql::MergedSelections&, List)
               const) {
  return [ec, marshal](const Context& c, const gql::MergedSelections& sel, const T* v) {
    // v is dereferenced without a test. The callers meet this by passing the address of a member
    // of obj, which cannot be null.
    return (ec->*marshal)(c, sel, *v);
  };
}

// The reverse of Deref: the value arrives by reference, while the marshaler wants a pointer in
// which null means "no list". T is deduced from the marshaler, so callers do not name it.
template <class T>
auto AddressOf(const EC* ec,
               const Marshaled* (EC::*marshal)(const Context&, const gql::MergedSelections&,
                                               const T*) const) {
  return [ec, marshal](const Context& c, const gql::MergedSelections& sel, const T& v) {
    // The address of a reference is never null, so the null branch of the list marshalers is not
    // taken on this path; an absent list has to be settled before the lambda is called. The
    // pointer is good only for the duration of the call.
    return (ec->*marshal)(c, sel, &v);
  };
}

}  // namespace

// Root fields.

runtime::FieldContextResult EC::fieldContext_Query___type(const Context& ctx,
                                                          const CollectedField& field) const {
  // The field's context is made first and its raw arguments are then parsed by
  // field_Query___type_args. The resolver step in _Query___type reads the parsed name from this
  // context, so the two must agree on the key "name".
  return runtime::BuildWithArguments(
      ctx, runtime::MakeBuilt("Query", field, kMethod, kNotResolver, TypeLookup(this)),
      [&](const Context& c, const gql::RawArgs& raw) { return field_Query___type_args(c, raw); });
}

// __schema takes no arguments, so the context parameter is unused and Plain is enough.
runtime::FieldContextResult EC::fieldContext_Query___schema(const Context&,
                                                            const CollectedField& field) const {
  return Plain("Query", field, kMethod, SchemaLookup(this));
}

const Marshaled* EC::_Query___type(const Context& ctx, const CollectedField& field) const {
  // RunField gets the built context, a step that yields the value or an error, and a step that
  // marshals the value. A Resolved carries the value first and the error second; the step below
  // fills one and leaves the other empty.
  return runtime::RunField<TypeView>(
      ctx, fieldContext_Query___type(ctx, field), kNullable,
      [&](const Context& c, const FieldContext& self) -> Resolved<TypeView> {
        // The check comes before the lookup, so a refused query gets the same error whether or not
        // the named type exists.
        if (IntrospectionDisabled(c, operation_context)) {
          return {std::nullopt, runtime::GqlError(std::string(messages::kIntrospectionDisabled))};
        }
        // The name is read from the field context that RunField passes in, where the argument
        // parsing left it.
        return {gql::introspection::LookupType(executable_schema->Schema(), self.args.Text("name")),
                std::nullopt};
      },
      [&](const Context& c, const TypeView& type) { return ___Type(c, field.selections, type); });
}

// Declared __Schema!, but answered as nullable: a refused introspection
// leaves data an object with __schema null.
const Marshaled* EC::_Query___schema(const Context& ctx, const CollectedField& field) const {
  // With kNonNull a refusal's null would spread to the parent and take the other root fields with
  // it. With kNullable, a query that asks for both __schema and human can still return its human.
  return runtime::RunField<SchemaView>(
      ctx, fieldContext_Query___schema(ctx, field), kNullable,
      [&](const Context& c, const FieldContext&) -> Resolved<SchemaView> {
        // Each introspection root field makes this check for itself, since no common step in front
        // of them does; a further root field of this kind would need its own.
        if (IntrospectionDisabled(c, operation_context)) {
          return {std::nullopt, runtime::GqlError(std::string(messages::kIntrospectionDisabled))};
        }
        return {SchemaView(executable_schema->Schema()), std::nullopt};
      },
      [&](const Context& c, const SchemaView& schema) {
        // The selections of this field, not of the operation, are applied to the view, which
        // starts the descent through kSchemaType.
        return ___Schema(c, field.selections, schema);
      });
}

// Selection sets.

const Marshaled* EC::___Schema(const Context& ctx, const Selections& sel,
                               const SchemaView& obj) const {
  // Two descriptions of one type meet here: schema_type from the executable schema and the static
  // table kSchemaType. The methods below repeat this pattern, and in each the pair must name the
  // same type.
  return runtime::ExecuteObject(*this, ctx, sel, executable_schema->schema_type, kSchemaType, obj);
}
const Marshaled* EC::___Type(const Context& ctx, const Selections& sel, const TypeView& obj) const {
  // The point where the recursion closes. For __type { fields { type { name } } } control runs
  // from here to ___Type_fields, marshalOFieldList, ___Field, ___Field_type and marshalNTypeRef,
  // and then back here for the inner type. The depth follows the query's selections, so a type
  // that refers to itself does not loop by itself.
  return runtime::ExecuteObject(*this, ctx, sel, executable_schema->type_type, kTypeType, obj);
}
const Marshaled* EC::___Field(const Context& ctx, const Selections& sel,
                              const FieldRecord& obj) const {
  // Reached through marshalOFieldList, which calls marshalNField for each element.
  return runtime::ExecuteObject(*this, ctx, sel, executable_schema->field_type, kFieldType, obj);
}
const Marshaled* EC::___InputValue(const Context& ctx, const Selections& sel,
                                   const InputValueRecord& obj) const {
  // Serves the arguments of fields and of directives as well as the input fields of a type, since
  // all three are lists of InputValueRecord.
  return runtime::ExecuteObject(*this, ctx, sel, executable_schema->input_value_type,
                                kInputValueType, obj);
}
const Marshaled* EC::___EnumValue(const Context& ctx, const Selections& sel,
                                  const EnumValueRecord& obj) const {
  // marshalOEnumValueList calls this directly, with no element marshaler between them.
  return runtime::ExecuteObject(*this, ctx, sel, executable_schema->enum_value_type, kEnumValueType,
                                obj);
}
const Marshaled* EC::___Directive(const Context& ctx, const Selections& sel,
                                  const DirectiveRecord& obj) const {
  // Called directly by marshalNDirectiveList for each directive of the schema.
  return runtime::ExecuteObject(*this, ctx, sel, executable_schema->directive_type, kDirectiveType,
                                obj);
}

// __Schema.

const Marshaled* EC::___Schema_description(const Context& ctx, const CollectedField& field,
                                           const SchemaView& obj) const {
  // Leaf is for values without selections below them, so it takes the type name and nullability in
  // place of a built context. Through all these methods, kComputed marks a value got by calling a
  // method of obj, and kAttribute one read straight from a data member.
  return Leaf(
      ctx, field, kSchema, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::marshalOString);
}
const Marshaled* EC::___Schema_types(const Context& ctx, const CollectedField& field,
                                     const SchemaView& obj) const {
  // Field is for values with selections of their own, so the context builder runs first and
  // supplies the lookup for the child fields.
  return Field(
      ctx, field, fieldContext___Schema_types(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.Types(); }, &EC::marshalNTypeList);
}
const Marshaled* EC::___Schema_queryType(const Context& ctx, const CollectedField& field,
                                         const SchemaView& obj) const {
  // The query type is required, so an empty result goes to marshalNTypeRef, which records an error
  // for it instead of quietly giving null.
  return Field(
      ctx, field, fieldContext___Schema_queryType(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.QueryType(); }, &EC::marshalNTypeRef);
}
const Marshaled* EC::___Schema_mutationType(const Context& ctx, const CollectedField& field,
                                            const SchemaView& obj) const {
  // A schema may have no mutation type, so TypeOrNull answers an empty result with null and no
  // error. subscriptionType works the same way.
  return Field(
      ctx, field, fieldContext___Schema_mutationType(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.MutationType(); }, TypeOrNull(this));
}
const Marshaled* EC::___Schema_subscriptionType(const Context& ctx, const CollectedField& field,
                                                const SchemaView& obj) const {
  return Field(
      ctx, field, fieldContext___Schema_subscriptionType(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.SubscriptionType(); }, TypeOrNull(this));
}
const Marshaled* EC::___Schema_directives(const Context& ctx, const CollectedField& field,
                                          const SchemaView& obj) const {
  // The directive records go to marshalNDirectiveList, and a null among the marshaled elements
  // nulls the whole list.
  return Field(
      ctx, field, fieldContext___Schema_directives(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.Directives(); }, &EC::marshalNDirectiveList);
}

// __Type.

const Marshaled* EC::___Type_kind(const Context& ctx, const CollectedField& field,
                                  const TypeView& obj) const {
  // The kind is handled as text here; its marshaler writes it as a JSON string, which is how
  // GraphQL enum values appear in a JSON response.
  return Leaf(
      ctx, field, kType, kComputed, "__TypeKind", kNonNull, [&] { return obj.Kind(); },
      &EC::marshalN__TypeKind2string);
}
const Marshaled* EC::___Type_name(const Context& ctx, const CollectedField& field,
                                  const TypeView& obj) const {
  // Nullable because list and non-null wrappers have no name of their own; clients reach the named
  // type through ofType.
  return Leaf(
      ctx, field, kType, kComputed, "String", kNullable, [&] { return obj.Name(); },
      &EC::marshalOString);
}
const Marshaled* EC::___Type_description(const Context& ctx, const CollectedField& field,
                                         const TypeView& obj) const {
  return Leaf(
      ctx, field, kType, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::marshalOString);
}
const Marshaled* EC::___Type_fields(const Context& ctx, const CollectedField& field,
                                    const TypeView& obj) const {
  // includeDeprecated is read from self, so the context has to come from
  // fieldContext___Type_fields, which parses the arguments. A context from Plain would not carry
  // it.
  return Field(
      ctx, field, fieldContext___Type_fields(ctx, field), kNullable,
      [&](const FieldContext& self) { return obj.Fields(self.args.Bool("includeDeprecated")); },
      AddressOf(this, &EC::marshalOFieldList));
}
const Marshaled* EC::___Type_interfaces(const Context& ctx, const CollectedField& field,
                                        const TypeView& obj) const {
  // AddressOf is needed because marshalOTypeList takes a pointer, while Field passes the resolved
  // list by reference.
  return Field(
      ctx, field, fieldContext___Type_interfaces(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.Interfaces(); },
      AddressOf(this, &EC::marshalOTypeList));
}
const Marshaled* EC::___Type_possibleTypes(const Context& ctx, const CollectedField& field,
                                           const TypeView& obj) const {
  return Field(
      ctx, field, fieldContext___Type_possibleTypes(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.PossibleTypes(); },
      AddressOf(this, &EC::marshalOTypeList));
}
const Marshaled* EC::___Type_enumValues(const Context& ctx, const CollectedField& field,
                                        const TypeView& obj) const {
  // Like fields, this depends on a parsed includeDeprecated, so its builder also goes through
  // BuildWithArguments.
  return Field(
      ctx, field, fieldContext___Type_enumValues(ctx, field), kNullable,
      [&](const FieldContext& self) { return obj.EnumValues(self.args.Bool("includeDeprecated")); },
      AddressOf(this, &EC::marshalOEnumValueList));
}
const Marshaled* EC::___Type_inputFields(const Context& ctx, const CollectedField& field,
                                         const TypeView& obj) const {
  // Takes no includeDeprecated, unlike fields and enumValues, so its context comes from Plain and
  // the lambda ignores it.
  return Field(
      ctx, field, fieldContext___Type_inputFields(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.InputFields(); },
      AddressOf(this, &EC::marshalOInputValueList));
}
const Marshaled* EC::___Type_ofType(const Context& ctx, const CollectedField& field,
                                    const TypeView& obj) const {
  // Peels off one wrapper at each step. For [Human!] the first ofType is Human!, the second is
  // Human and the third is null, which ends the chain without an error.
  return Field(
      ctx, field, fieldContext___Type_ofType(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.OfType(); }, TypeOrNull(this));
}
const Marshaled* EC::___Type_specifiedByURL(const Context& ctx, const CollectedField& field,
                                            const TypeView& obj) const {
  // Null for types that give no such URL; in GraphQL only custom scalars can have one.
  return Leaf(
      ctx, field, kType, kComputed, "String", kNullable, [&] { return obj.SpecifiedByUrl(); },
      &EC::marshalOString);
}

// __Field.

const Marshaled* EC::___Field_name(const Context& ctx, const CollectedField& field,
                                   const FieldRecord& obj) const {
  // name is a data member of the record, hence kAttribute, and it goes to the non-null string
  // marshaler; the nullable texts use marshalOString.
  return Leaf(
      ctx, field, kField, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::marshalNString2string);
}
const Marshaled* EC::___Field_description(const Context& ctx, const CollectedField& field,
                                          const FieldRecord& obj) const {
  return Leaf(
      ctx, field, kField, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::marshalOString);
}
const Marshaled* EC::___Field_args(const Context& ctx, const CollectedField& field,
                                   const FieldRecord& obj) const {
  // Passes the address of the member so that the vector is not copied. obj stays alive through the
  // call, and Deref turns the pointer back into the reference that marshalNInputValueList takes.
  return Field(
      ctx, field, fieldContext___Field_args(ctx, field), kNonNull,
      [&](const FieldContext&) { return &obj.args; },
      Deref<std::vector<InputValueRecord>>(this, &EC::marshalNInputValueList));
}
const Marshaled* EC::___Field_type(const Context& ctx, const CollectedField& field,
                                   const FieldRecord& obj) const {
  // marshalNTypeRef takes an optional, so a field whose type is missing would end in a recorded
  // error and a null, not in a read of an empty value.
  return Field(
      ctx, field, fieldContext___Field_type(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.type; }, &EC::marshalNTypeRef);
}
const Marshaled* EC::___Field_isDeprecated(const Context& ctx, const CollectedField& field,
                                           const FieldRecord& obj) const {
  return Leaf(
      ctx, field, kField, kComputed, "Boolean", kNonNull, [&] { return obj.IsDeprecated(); },
      &EC::marshalNBoolean2bool);
}
const Marshaled* EC::___Field_deprecationReason(const Context& ctx, const CollectedField& field,
                                                const FieldRecord& obj) const {
  return Leaf(
      ctx, field, kField, kComputed, "String", kNullable, [&] { return obj.DeprecationReason(); },
      &EC::marshalOString);
}

// __InputValue.

const Marshaled* EC::___InputValue_name(const Context& ctx, const CollectedField& field,
                                        const InputValueRecord& obj) const {
  return Leaf(
      ctx, field, kInputValue, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::marshalNString2string);
}
const Marshaled* EC::___InputValue_description(const Context& ctx, const CollectedField& field,
                                               const InputValueRecord& obj) const {
  return Leaf(
      ctx, field, kInputValue, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::marshalOString);
}
const Marshaled* EC::___InputValue_type(const Context& ctx, const CollectedField& field,
                                        const InputValueRecord& obj) const {
  return Field(
      ctx, field, fieldContext___InputValue_type(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.type; }, &EC::marshalNTypeRef);
}
const Marshaled* EC::___InputValue_defaultValue(const Context& ctx, const CollectedField& field,
                                                const InputValueRecord& obj) const {
  // The lambda spells out its return type because its two returns, std::nullopt and the text, have
  // different types and could not be deduced to one.
  return Leaf(
      ctx, field, kInputValue, kAttribute, "String", kNullable,
      [&]() -> std::optional<std::string_view> {
        // An argument without a default gives null and no error. A default that is present is
        // passed on even when its text is empty, so the two cases stay distinct.
        if (!obj.default_value.has_value()) return std::nullopt;
        return *obj.default_value;
      },
      &EC::marshalOString);
}

// __EnumValue.

const Marshaled* EC::___EnumValue_name(const Context& ctx, const CollectedField& field,
                                       const EnumValueRecord& obj) const {
  return Leaf(
      ctx, field, kEnumValue, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::marshalNString2string);
}
const Marshaled* EC::___EnumValue_description(const Context& ctx, const CollectedField& field,
                                              const EnumValueRecord& obj) const {
  return Leaf(
      ctx, field, kEnumValue, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::marshalOString);
}
const Marshaled* EC::___EnumValue_isDeprecated(const Context& ctx, const CollectedField& field,
                                               const EnumValueRecord& obj) const {
  return Leaf(
      ctx, field, kEnumValue, kComputed, "Boolean", kNonNull, [&] { return obj.IsDeprecated(); },
      &EC::marshalNBoolean2bool);
}
const Marshaled* EC::___EnumValue_deprecationReason(const Context& ctx, const CollectedField& field,
                                                    const EnumValueRecord& obj) const {
  return Leaf(
      ctx, field, kEnumValue, kComputed, "String", kNullable,
      [&] { return obj.DeprecationReason(); }, &EC::marshalOString);
}

// __Directive.

const Marshaled* EC::___Directive_name(const Context& ctx, const CollectedField& field,
                                       const DirectiveRecord& obj) const {
  return Leaf(
      ctx, field, kDirective, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::marshalNString2string);
}
const Marshaled* EC::___Directive_description(const Context& ctx, const CollectedField& field,
                                              const DirectiveRecord& obj) const {
  return Leaf(
      ctx, field, kDirective, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::marshalOString);
}
const Marshaled* EC::___Directive_locations(const Context& ctx, const CollectedField& field,
                                            const DirectiveRecord& obj) const {
  // A list, yet answered through Leaf, because its elements are enum names with no selections. The
  // type given is that of the element, and Deref lets the vector pass by address.
  return Leaf(
      ctx, field, kDirective, kAttribute, "__DirectiveLocation", kNonNull,
      [&] { return &obj.locations; },
      Deref<std::vector<std::string_view>>(this, &EC::marshalNDirectiveLocationList));
}
const Marshaled* EC::___Directive_args(const Context& ctx, const CollectedField& field,
                                       const DirectiveRecord& obj) const {
  // Uses the same record type and list marshaler as the arguments of a field, so a change to
  // marshalNInputValueList affects both.
  return Field(
      ctx, field, fieldContext___Directive_args(ctx, field), kNonNull,
      [&](const FieldContext&) { return &obj.args; },
      Deref<std::vector<InputValueRecord>>(this, &EC::marshalNInputValueList));
}
const Marshaled* EC::___Directive_isRepeatable(const Context& ctx, const CollectedField& field,
                                               const DirectiveRecord& obj) const {
  // Read directly from the member repeatable; the field name that clients see, isRepeatable, comes
  // from the table.
  return Leaf(
      ctx, field, kDirective, kAttribute, "Boolean", kNonNull, [&] { return obj.repeatable; },
      &EC::marshalNBoolean2bool);
}

// Field context builders.

runtime::FieldContextResult EC::fieldContext___Schema_types(const Context&,
                                                            const CollectedField& field) const {
  // The lookup is for __Type although the field returns a list, since selections apply to the
  // elements.
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Schema_queryType(const Context&,
                                                                const CollectedField& field) const {
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Schema_mutationType(
    const Context&, const CollectedField& field) const {
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Schema_subscriptionType(
    const Context&, const CollectedField& field) const {
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Schema_directives(
    const Context&, const CollectedField& field) const {
  // The one builder for a __Schema field whose children are not __Type fields, hence
  // DirectiveLookup.
  return Plain(kSchema, field, kComputed, DirectiveLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Type_fields(const Context& ctx,
                                                           const CollectedField& field) const {
  // Arguments are parsed as part of building the context, so unlike Plain this can end in a
  // failure, which the returned result carries to Field.
  return runtime::BuildWithArguments(
      ctx, runtime::MakeBuilt(kType, field, kComputed, kNotResolver, FieldLookup(this)),
      [&](const Context& c, const gql::RawArgs& raw) { return field___Type_fields_args(c, raw); });
}
runtime::FieldContextResult EC::fieldContext___Type_interfaces(const Context&,
                                                               const CollectedField& field) const {
  return Plain(kType, field, kComputed, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Type_possibleTypes(
    const Context&, const CollectedField& field) const {
  return Plain(kType, field, kComputed, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Type_enumValues(const Context& ctx,
                                                               const CollectedField& field) const {
  // Same shape as the builder for fields, but with its own argument parser and with
  // EnumValueLookup for the children.
  return runtime::BuildWithArguments(
      ctx, runtime::MakeBuilt(kType, field, kComputed, kNotResolver, EnumValueLookup(this)),
      [&](const Context& c, const gql::RawArgs& raw) {
        return field___Type_enumValues_args(c, raw);
      });
}
runtime::FieldContextResult EC::fieldContext___Type_inputFields(const Context&,
                                                                const CollectedField& field) const {
  return Plain(kType, field, kComputed, InputValueLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Type_ofType(const Context&,
                                                           const CollectedField& field) const {
  return Plain(kType, field, kComputed, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Field_args(const Context&,
                                                          const CollectedField& field) const {
  // kAttribute, because ___Field_args reads obj.args directly. For fields answered through Field
  // this marker is set here in the builder, not in the field method.
  return Plain(kField, field, kAttribute, InputValueLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Field_type(const Context&,
                                                          const CollectedField& field) const {
  return Plain(kField, field, kAttribute, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___InputValue_type(const Context&,
                                                               const CollectedField& field) const {
  return Plain(kInputValue, field, kAttribute, TypeLookup(this));
}
runtime::FieldContextResult EC::fieldContext___Directive_args(const Context&,
                                                              const CollectedField& field) const {
  // Directive arguments are __InputValue objects, so the child lookup is the same as for the
  // arguments of a field.
  return Plain(kDirective, field, kAttribute, InputValueLookup(this));
}

// List and element marshalers. A null element nulls an introspection list;
// the elements are records at hand, marshaled in order on the calling thread.

const Marshaled* EC::marshalNTypeList(const Context& ctx, const Selections& sel,
                                      const std::vector<TypeView>& v) const {
  // The span does not own the elements, so v has to stay in place until MarshalList returns. With
  // kNullsList, a list of three types whose second element marshals to null becomes null as a
  // whole, not a list with a gap.
  return runtime::MarshalList(
      ctx, std::span<const TypeView>(v), runtime::NullElement::kNullsList, runtime::Work::kSmall,
      [&](const Context& c, const TypeView& element) { return marshalNType(c, sel, element); });
}
const Marshaled* EC::marshalOTypeList(const Context& ctx, const Selections& sel,
                                      const std::vector<TypeView>* v) const {
  // A null pointer means that the list does not apply to this type, and gives null. An empty
  // vector is not null: it goes on to the list marshaler and stays an empty list.
  if (v == nullptr) return runtime::Null();
  return marshalNTypeList(ctx, sel, *v);
}
const Marshaled* EC::marshalNDirectiveList(const Context& ctx, const Selections& sel,
                                           const std::vector<DirectiveRecord>& v) const {
  return runtime::MarshalList(ctx, std::span<const DirectiveRecord>(v),
                              runtime::NullElement::kNullsList, runtime::Work::kSmall,
                              [&](const Context& c, const DirectiveRecord& element) {
                                return ___Directive(c, sel, element);
                              });
}
const Marshaled* EC::marshalNInputValueList(const Context& ctx, const Selections& sel,
                                            const std::vector<InputValueRecord>& v) const {
  // Its signature, with List as a const vector reference, is what Deref binds to for both users of
  // args.
  return runtime::MarshalList(ctx, std::span<const InputValueRecord>(v),
                              runtime::NullElement::kNullsList, runtime::Work::kSmall,
                              [&](const Context& c, const InputValueRecord& element) {
                                return marshalNInputValue(c, sel, element);
                              });
}
const Marshaled* EC::marshalOInputValueList(const Context& ctx, const Selections& sel,
                                            const std::vector<InputValueRecord>* v) const {
  if (v == nullptr) return runtime::Null();
  return marshalNInputValueList(ctx, sel, *v);
}
const Marshaled* EC::marshalOFieldList(const Context& ctx, const Selections& sel,
                                       const std::vector<FieldRecord>* v) const {
  // There is no non-null counterpart to hand on to, as marshalOTypeList has, so the list is
  // marshaled here after the null test.
  if (v == nullptr) return runtime::Null();
  return runtime::MarshalList(
      ctx, std::span<const FieldRecord>(*v), runtime::NullElement::kNullsList,
      runtime::Work::kSmall,
      [&](const Context& c, const FieldRecord& element) { return marshalNField(c, sel, element); });
}
const Marshaled* EC::marshalOEnumValueList(const Context& ctx, const Selections& sel,
                                           const std::vector<EnumValueRecord>* v) const {
  // The same null rule as for fields: no list gives null, and a list without entries stays a list.
  if (v == nullptr) return runtime::Null();
  return runtime::MarshalList(ctx, std::span<const EnumValueRecord>(*v),
                              runtime::NullElement::kNullsList, runtime::Work::kSmall,
                              [&](const Context& c, const EnumValueRecord& element) {
                                return ___EnumValue(c, sel, element);
                              });
}
const Marshaled* EC::marshalNDirectiveLocationList(const Context& ctx, const Selections& sel,
                                                   const std::vector<std::string_view>& v) const {
  // The elements are plain names, so sel has no effect on them; it is passed along only to fit the
  // common marshaler signature.
  return runtime::MarshalList(ctx, std::span<const std::string_view>(v),
                              runtime::NullElement::kNullsList, runtime::Work::kSmall,
                              [&](const Context& c, std::string_view element) {
                                return marshalN__DirectiveLocation2string(c, sel, element);
                              });
}
const Marshaled* EC::marshalNType(const Context& ctx, const Selections& sel,
                                  const TypeView& v) const {
  return ___Type(ctx, sel, v);
}
const Marshaled* EC::marshalNTypeRef(const Context& ctx, const Selections& sel,
                                     const std::optional<TypeView>& v) const {
  // For places where the schema requires a type. A missing one is an error of the query's result,
  // unlike in TypeOrNull.
  if (!v.has_value()) {
    // An error already recorded at this path explains the null, so a second one is not added.
    // Without a field in ctx there is no path to look up, so the error is recorded; the null test
    // has to come first, as it guards the dereference.
    if (ctx.field == nullptr || !runtime::HasErrorAtPath(ctx, *ctx.field)) {
      runtime::RecordError(ctx, runtime::GqlError(std::string(messages::kElementNull)));
    }
    // Null is returned whether or not an error was added here; the field method's kNonNull tells
    // the runtime that this null is not allowed.
    return runtime::Null();
  }
  return ___Type(ctx, sel, *v);
}
const Marshaled* EC::marshalNField(const Context& ctx, const Selections& sel,
                                   const FieldRecord& v) const {
  return ___Field(ctx, sel, v);
}
const Marshaled* EC::marshalNInputValue(const Context& ctx, const Selections& sel,
                                        const InputValueRecord& v) const {
  return ___InputValue(ctx, sel, v);
}
const Marshaled* EC::marshalN__TypeKind2string(const Context& ctx, const Selections&,
                                               std::string_view v) const {
  // The result is made with the context's arena, which must be set, as it is dereferenced without
  // a test. The selections are ignored because an enum value has none.
  return runtime::MarshalString(*ctx.arena, v);
}
const Marshaled* EC::marshalN__DirectiveLocation2string(const Context& ctx, const Selections&,
                                                        std::string_view v) const {
  // Called once per element by marshalNDirectiveLocationList, so each name becomes a JSON string
  // of its own.
  return runtime::MarshalString(*ctx.arena, v);
}

}  // namespace orv::generated
