/*
 * Answers the __schema and __type root fields from the schema's own records. A Run method builds
 * the field's context, checks that introspection is allowed, fetches a view and passes it to an
 * Object method. That one hands ExecuteObject a static field table whose entries point back to the
 * field methods here, so nested types go round the same path. A second set of tables finds the
 * context of a child field by name without resolving it. Both sets and the field methods repeat
 * the same names, flags and leaf types, which have to stay in step.
 */
#include "runtime/introspection.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/messages.h"
#include "runtime/pipeline.h"
#include "runtime/scalars.h"

namespace orv::runtime {
namespace {

// The names of the introspection object types.
constexpr std::string_view kSchema = "__Schema";
constexpr std::string_view kType = "__Type";
constexpr std::string_view kField = "__Field";
constexpr std::string_view kInputValue = "__InputValue";
constexpr std::string_view kEnumValue = "__EnumValue";
constexpr std::string_view kDirective = "__Directive";

// Whether a null answer of the field makes its object null.
constexpr bool kNonNull = true;
constexpr bool kNullable = false;
// The is-method flag: a computed value or a stored attribute.
constexpr bool kMethod = true;
constexpr bool kComputed = true;
constexpr bool kAttribute = false;
// The is-resolver flag: introspection values never come from resolvers.
constexpr bool kNotResolver = false;

// The child-field lookups of fields typed with these object types.
ChildLookup SchemaLookup(const Introspection* ec);
ChildLookup TypeLookup(const Introspection* ec);
ChildLookup FieldLookup(const Introspection* ec);
ChildLookup InputValueLookup(const Introspection* ec);
ChildLookup EnumValueLookup(const Introspection* ec);
ChildLookup DirectiveLookup(const Introspection* ec);

using SchemaView = gql::introspection::SchemaView;
using TypeView = gql::introspection::TypeView;
using FieldRecord = gql::introspection::FieldRecord;
using InputValueRecord = gql::introspection::InputValueRecord;
using EnumValueRecord = gql::introspection::EnumValueRecord;
using DirectiveRecord = gql::introspection::DirectiveRecord;
using EC = Introspection;

// Every introspection type lists just its own name, since GraphQL gives these types no interfaces
// and puts them in no union. A fragment on __Type therefore concerns __Type objects alone.
constexpr std::string_view kSchemaImplementors[] = {"__Schema"};
constexpr std::string_view kTypeImplementors[] = {"__Type"};
constexpr std::string_view kFieldImplementors[] = {"__Field"};
constexpr std::string_view kInputValueImplementors[] = {"__InputValue"};
constexpr std::string_view kEnumValueImplementors[] = {"__EnumValue"};
constexpr std::string_view kDirectiveImplementors[] = {"__Directive"};

// These hold finished JSON, quotes included, for answering __typename; the plain names above are
// for lookups and contexts.
constexpr JsonText kSchemaTypename("\"__Schema\"");
constexpr JsonText kTypeTypename("\"__Type\"");
constexpr JsonText kFieldTypename("\"__Field\"");
constexpr JsonText kInputValueTypename("\"__InputValue\"");
constexpr JsonText kEnumValueTypename("\"__EnumValue\"");
constexpr JsonText kDirectiveTypename("\"__Directive\"");

// Each entry joins a schema field name to its nullability and to the method that answers it. The
// flag has to agree with the one the method itself passes on: "types" is kNonNull here and in
// SchemaTypes. If the two differed, the field and its enclosing object would treat the same null
// by different rules.
constexpr ObjectField<EC, SchemaView> kSchemaFields[] = {
    {"description", kNullable, &EC::SchemaDescription},
    {"types", kNonNull, &EC::SchemaTypes},
    {"queryType", kNonNull, &EC::SchemaQueryType},
    {"mutationType", kNullable, &EC::SchemaMutationType},
    {"subscriptionType", kNullable, &EC::SchemaSubscriptionType},
    {"directives", kNonNull, &EC::SchemaDirectives},
};
// Most entries are nullable because __Type describes every kind of type in one shape: "enumValues"
// means nothing for an object type, nor "fields" for an enum. Only "kind" applies to them all.
constexpr ObjectField<EC, TypeView> kTypeFields[] = {
    {"kind", kNonNull, &EC::TypeKind},
    {"name", kNullable, &EC::TypeName},
    {"description", kNullable, &EC::TypeDescription},
    {"fields", kNullable, &EC::TypeFields},
    {"interfaces", kNullable, &EC::TypeInterfaces},
    {"possibleTypes", kNullable, &EC::TypePossibleTypes},
    {"enumValues", kNullable, &EC::TypeEnumValues},
    {"inputFields", kNullable, &EC::TypeInputFields},
    {"ofType", kNullable, &EC::TypeOfType},
    {"specifiedByURL", kNullable, &EC::TypeSpecifiedByURL},
};
constexpr ObjectField<EC, FieldRecord> kFieldFields[] = {
    {"name", kNonNull, &EC::FieldName},
    {"description", kNullable, &EC::FieldDescription},
    {"args", kNonNull, &EC::FieldArgs},
    {"type", kNonNull, &EC::FieldType},
    {"isDeprecated", kNonNull, &EC::FieldIsDeprecated},
    {"deprecationReason", kNullable, &EC::FieldDeprecationReason},
};
// "defaultValue" is nullable since an argument or input field may have no default, which must stay
// distinguishable from having one.
constexpr ObjectField<EC, InputValueRecord> kInputValueFields[] = {
    {"name", kNonNull, &EC::InputValueName},
    {"description", kNullable, &EC::InputValueDescription},
    {"type", kNonNull, &EC::InputValueType},
    {"defaultValue", kNullable, &EC::InputValueDefaultValue},
};
constexpr ObjectField<EC, EnumValueRecord> kEnumValueFields[] = {
    {"name", kNonNull, &EC::EnumValueName},
    {"description", kNullable, &EC::EnumValueDescription},
    {"isDeprecated", kNonNull, &EC::EnumValueIsDeprecated},
    {"deprecationReason", kNullable, &EC::EnumValueDeprecationReason},
};
constexpr ObjectField<EC, DirectiveRecord> kDirectiveFields[] = {
    {"name", kNonNull, &EC::DirectiveName},
    {"description", kNullable, &EC::DirectiveDescription},
    {"locations", kNonNull, &EC::DirectiveLocations},
    {"args", kNonNull, &EC::DirectiveArgs},
    {"isRepeatable", kNonNull, &EC::DirectiveIsRepeatable},
};

// Ties the name, the __typename answer, the implementors and the field table together for
// ExecuteObject. It holds a pointer to the typename text, which is valid for the whole run because
// these are namespace-scope constants.
constexpr ObjectType<EC, SchemaView> kSchemaType = {kSchema, &kSchemaTypename, kSchemaImplementors,
                                                    kSchemaFields};
constexpr ObjectType<EC, TypeView> kTypeType = {kType, &kTypeTypename, kTypeImplementors,
                                                kTypeFields};
constexpr ObjectType<EC, FieldRecord> kFieldType = {kField, &kFieldTypename, kFieldImplementors,
                                                    kFieldFields};
constexpr ObjectType<EC, InputValueRecord> kInputValueType = {
    kInputValue, &kInputValueTypename, kInputValueImplementors, kInputValueFields};
constexpr ObjectType<EC, EnumValueRecord> kEnumValueType = {
    kEnumValue, &kEnumValueTypename, kEnumValueImplementors, kEnumValueFields};
constexpr ObjectType<EC, DirectiveRecord> kDirectiveType = {
    kDirective, &kDirectiveTypename, kDirectiveImplementors, kDirectiveFields};

// A field context builder without arguments; it cannot fail.
FieldContextResult Plain(std::string_view object, const gql::CollectedField& field, bool is_method,
                         ChildLookup child) {
  return MakeBuilt(object, field, is_method, kNotResolver, child);
}

// The operation in the context wins, and the fallback counts only when the context has none. With
// neither at hand the answer is false, so introspection is then allowed. Both root fields ask this
// inside their resolving step, before they touch the schema.
bool IntrospectionDisabled(const Context& ctx, const OperationContext* fallback) {
  const OperationContext* operation = ctx.operation != nullptr ? ctx.operation : fallback;
  return operation != nullptr && operation->disable_introspection;
}

// Marshalers of the raw values that the tables give by reference or as
// "none or a view".
auto TypeOrNull(const EC* ec) {
  // An absent type becomes a plain null with no error recorded, which suits nullable fields such
  // as mutationType and ofType. MarshalTypeRef is the counterpart for non-null fields and does
  // record one. The closure keeps ec as a bare pointer, so it must not outlive the Introspection
  // object.
  return [ec](const Context& c, const gql::MergedSelections& sel,
              const std::optional<TypeView>& v) -> const Marshaled* {
    return v.has_value() ? ec->TypeObject(c, sel, *v) : Null();
  };
}

template <class T, class List>
auto Deref(const EC* ec,
           const Marshaled* (EC::*marshal)(const Context&, const gql::MergedSelections&, List)
               const) {
  // Lets a field method answer with the address of a vector inside its record, so that the vector
  // is not copied on the way to the marshaler. The record must stay alive until marshaling is
  // done, and v must not be null. T is named by the caller; List follows from the marshaler, for
  // instance const std::vector<InputValueRecord>&.
  return [ec, marshal](const Context& c, const gql::MergedSelections& sel, const T* v) {
    return (ec->*marshal)(c, sel, *v);
  };
}

template <class T>
auto AddressOf(const EC* ec,
               const Marshaled* (EC::*marshal)(const Context&, const gql::MergedSelections&,
                                               const T*) const) {
  // Works the other way round from Deref: it takes a reference and passes its address to a
  // marshaler that wants a pointer. T is deduced from that marshaler, so callers need not name it.
  // The address of a reference is not null, so the marshaler sees a real list whenever it is
  // called through here.
  return [ec, marshal](const Context& c, const gql::MergedSelections& sel, const T& v) {
    return (ec->*marshal)(c, sel, &v);
  };
}

// Child-field lookups of the fields typed with the introspection types.

using Builder = FieldContextResult (Introspection::*)(const Context&,
                                                      const gql::CollectedField&) const;

// A child with a context builder of its own, or a leaf child whose context is
// built here as its resolver builds it.
struct Child {
  // Compared with the schema name of the requested child, not with its alias, as the match uses
  // child.Name().
  std::string_view name;
  // Null marks a leaf child; Lookup branches on this alone.
  Builder build;
  // Read for leaf children only. A builder passes its own flag to the context it makes.
  bool is_method;
  // Name of the scalar or enum type that a leaf child answers with; empty and unread when there is
  // a builder.
  std::string_view leaf_type;
};

// The false is a filler: Lookup calls the builder before it would ever look at is_method.
constexpr Child Built(std::string_view name, Builder build) {
  return {name, build, false, {}};
}
// Leaving the builder null sends Lookup to MakeBuilt, with the flag and leaf type given here.
constexpr Child LeafChild(std::string_view name, bool is_method, std::string_view leaf_type) {
  return {name, nullptr, is_method, leaf_type};
}

// Finds the child by a linear scan, which is cheap as the longest table has ten entries. The owner
// arrives as an untyped pointer and is cast without a check, so it must be the Introspection
// pointer that the lookup functions below store with ChildLookup::Object.
FieldContextResult Lookup(const void* owner, std::string_view type_name,
                          std::span<const Child> children, const Context& ctx,
                          const gql::CollectedField& child) {
  const auto& ec = *static_cast<const Introspection*>(owner);
  for (const Child& entry : children) {
    if (entry.name != child.Name()) continue;
    // Runs the same builder that the field's own resolving method uses, so both ways of asking
    // give a context made by one piece of code.
    if (entry.build != nullptr) return (ec.*entry.build)(ctx, child);
    return MakeBuilt(type_name, child, entry.is_method, kNotResolver,
                     ChildLookup::Leaf(entry.leaf_type));
  }
  // Reached when no entry matches. A field added to an object's field table but not to its child
  // table would resolve normally, yet end here when looked up as a child.
  return NoFieldNamed(type_name, child);
}

// Fields that answer with an object or a list of objects have builders; the others are leaves. A
// leaf's flag and type must repeat what its method gives LeafField: "description" is kComputed and
// "String" both here and in SchemaDescription.
constexpr Child kSchemaChildren[] = {
    LeafChild("description", kComputed, "String"),
    Built("types", &Introspection::SchemaTypesContext),
    Built("queryType", &Introspection::SchemaQueryTypeContext),
    Built("mutationType", &Introspection::SchemaMutationTypeContext),
    Built("subscriptionType", &Introspection::SchemaSubscriptionTypeContext),
    Built("directives", &Introspection::SchemaDirectivesContext),
};

// "fields" and "enumValues" need their builders for a further reason: they take includeDeprecated,
// and the leaf branch of Lookup decodes no arguments.
constexpr Child kTypeChildren[] = {
    LeafChild("kind", kComputed, "__TypeKind"),
    LeafChild("name", kComputed, "String"),
    LeafChild("description", kComputed, "String"),
    Built("fields", &Introspection::TypeFieldsContext),
    Built("interfaces", &Introspection::TypeInterfacesContext),
    Built("possibleTypes", &Introspection::TypePossibleTypesContext),
    Built("enumValues", &Introspection::TypeEnumValuesContext),
    Built("inputFields", &Introspection::TypeInputFieldsContext),
    Built("ofType", &Introspection::TypeOfTypeContext),
    LeafChild("specifiedByURL", kComputed, "String"),
};

// The flags follow how FieldRecord gives each value: name is a data member, so kAttribute, while
// the description and the two deprecation answers come from calls, so kComputed.
constexpr Child kFieldChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    Built("args", &Introspection::FieldArgsContext),
    Built("type", &Introspection::FieldTypeContext),
    LeafChild("isDeprecated", kComputed, "Boolean"),
    LeafChild("deprecationReason", kComputed, "String"),
};

constexpr Child kInputValueChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    Built("type", &Introspection::InputValueTypeContext),
    LeafChild("defaultValue", kAttribute, "String"),
};

constexpr Child kEnumValueChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    LeafChild("isDeprecated", kComputed, "Boolean"),
    LeafChild("deprecationReason", kComputed, "String"),
};

// "locations" is a list but still a leaf, because its elements are enum names and have no fields
// that could be looked up beneath it.
constexpr Child kDirectiveChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    LeafChild("locations", kAttribute, "__DirectiveLocation"),
    Built("args", &Introspection::DirectiveArgsContext),
    LeafChild("isRepeatable", kAttribute, "Boolean"),
};

// ChildLookup::Object takes a plain function and an owner, with no room for a table or a type
// name. Making these template arguments yields one function per introspection type with both built
// in. They are bound by reference, which requires objects of static storage duration, as the
// constants above are.
template <const std::string_view& TypeName, const auto& Children>
FieldContextResult LookupIn(const void* owner, const Context& ctx,
                            const gql::CollectedField& child) {
  return Lookup(owner, TypeName, Children, ctx, child);
}

// The ec pointer stored here comes back as the owner in Lookup, so the Introspection object has to
// live as long as contexts holding this lookup are in use. The five functions after this one
// differ only in the name and table they select.
ChildLookup SchemaLookup(const Introspection* ec) {
  return ChildLookup::Object(&LookupIn<kSchema, kSchemaChildren>, ec);
}
ChildLookup TypeLookup(const Introspection* ec) {
  return ChildLookup::Object(&LookupIn<kType, kTypeChildren>, ec);
}
ChildLookup FieldLookup(const Introspection* ec) {
  return ChildLookup::Object(&LookupIn<kField, kFieldChildren>, ec);
}
ChildLookup InputValueLookup(const Introspection* ec) {
  return ChildLookup::Object(&LookupIn<kInputValue, kInputValueChildren>, ec);
}
ChildLookup EnumValueLookup(const Introspection* ec) {
  return ChildLookup::Object(&LookupIn<kEnumValue, kEnumValueChildren>, ec);
}
ChildLookup DirectiveLookup(const Introspection* ec) {
  return ChildLookup::Object(&LookupIn<kDirective, kDirectiveChildren>, ec);
}

}  // namespace

// Root fields.

FieldContextResult EC::TypeRootContext(const Context& ctx, const CollectedField& field) const {
  // __type takes an argument, so Plain will not do: TypeArgs decodes the raw arguments, and
  // RunType later reads the result from the finished context under the key "name". The object is
  // "Query" because __type is a field of the query root, not of an introspection type.
  return BuildWithArguments(
      ctx, MakeBuilt("Query", field, kMethod, kNotResolver, TypeLookup(this)),
      [&](const Context& c, const gql::RawArgs& raw) { return TypeArgs(c, raw); });
}

// Without arguments there is nothing to decode, so the context parameter stays unused. Children
// are looked up among the fields of __Schema.
FieldContextResult EC::SchemaRootContext(const Context&, const CollectedField& field) const {
  return Plain("Query", field, kMethod, SchemaLookup(this));
}

const Marshaled* EC::RunType(const Context& ctx, const CollectedField& field) const {
  return RunField<TypeView>(
      ctx, TypeRootContext(ctx, field), kNullable,
      [&](const Context& c, const FieldContext& self) -> Resolved<TypeView> {
        // The test sits in the resolving step, so a refusal comes back as this field's error with
        // no value instead of ending the whole operation.
        if (IntrospectionDisabled(c, operation_context)) {
          return {std::nullopt, GqlError(std::string(messages::kIntrospectionDisabled))};
        }
        // The error slot is empty whatever the lookup finds, so asking for a name the schema does
        // not have is no error; GraphQL answers such a __type with null.
        return {gql::introspection::LookupType(*types->schema, self.args.Text("name")),
                std::nullopt};
      },
      [&](const Context& c, const TypeView& type) {
        return TypeObject(c, field.selections, type);
      });
}

// Declared __Schema!, but answered as nullable: a refused introspection
// leaves data an object with __schema null.
const Marshaled* EC::RunSchema(const Context& ctx, const CollectedField& field) const {
  return RunField<SchemaView>(
      ctx, SchemaRootContext(ctx, field), kNullable,
      [&](const Context& c, const FieldContext&) -> Resolved<SchemaView> {
        // The same gate as in RunType. Each root field carries its own, so a new root field that
        // exposes the schema would need one too.
        if (IntrospectionDisabled(c, operation_context)) {
          return {std::nullopt, GqlError(std::string(messages::kIntrospectionDisabled))};
        }
        // The view is built over the schema that types points to, and the nested answers are drawn
        // from it, so the schema must remain in place until the response is marshaled.
        return {SchemaView(*types->schema), std::nullopt};
      },
      [&](const Context& c, const SchemaView& schema) {
        return SchemaObject(c, field.selections, schema);
      });
}

// Selection sets.

const Marshaled* EC::SchemaObject(const Context& ctx, const Selections& sel,
                                  const SchemaView& obj) const {
  // Two descriptions of the type go in: types->schema_type is what the running schema says about
  // __Schema, and kSchemaType is the static table that leads to the C++ methods. The five methods
  // below follow the same pattern, each with its own pair, and mixing up a pair would match
  // selections against another type's definition.
  return ExecuteObject(*this, ctx, sel, types->schema_type, kSchemaType, obj);
}
const Marshaled* EC::TypeObject(const Context& ctx, const Selections& sel,
                                const TypeView& obj) const {
  // Most recursion passes through here, as fields, arguments, interfaces and ofType all lead to
  // further types. Types may refer to each other in circles, but each level needs a nested
  // selection set in the query, so the depth of the query bounds the depth of the calls.
  return ExecuteObject(*this, ctx, sel, types->type_type, kTypeType, obj);
}
const Marshaled* EC::FieldObject(const Context& ctx, const Selections& sel,
                                 const FieldRecord& obj) const {
  return ExecuteObject(*this, ctx, sel, types->field_type, kFieldType, obj);
}
const Marshaled* EC::InputValueObject(const Context& ctx, const Selections& sel,
                                      const InputValueRecord& obj) const {
  return ExecuteObject(*this, ctx, sel, types->input_value_type, kInputValueType, obj);
}
const Marshaled* EC::EnumValueObject(const Context& ctx, const Selections& sel,
                                     const EnumValueRecord& obj) const {
  return ExecuteObject(*this, ctx, sel, types->enum_value_type, kEnumValueType, obj);
}
const Marshaled* EC::DirectiveObject(const Context& ctx, const Selections& sel,
                                     const DirectiveRecord& obj) const {
  return ExecuteObject(*this, ctx, sel, types->directive_type, kDirectiveType, obj);
}

// __Schema.

const Marshaled* EC::SchemaDescription(const Context& ctx, const CollectedField& field,
                                       const SchemaView& obj) const {
  // LeafField needs no context builder, as the object name, flag and leaf type given here describe
  // the context. These three must match the "description" entry of kSchemaChildren. The lambda
  // fetches the value, and the last argument marshals it.
  return LeafField(
      *this, ctx, field, kSchema, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::MarshalNullableString);
}
const Marshaled* EC::SchemaTypes(const Context& ctx, const CollectedField& field,
                                 const SchemaView& obj) const {
  // The context is made first, by the builder that kSchemaChildren also names, and is passed to
  // the lambda. Fields without arguments ignore it there.
  return BuiltField(
      *this, ctx, field, SchemaTypesContext(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.Types(); }, &EC::MarshalTypeList);
}
const Marshaled* EC::SchemaQueryType(const Context& ctx, const CollectedField& field,
                                     const SchemaView& obj) const {
  // Every GraphQL schema has a query type, so the field is non-null and uses MarshalTypeRef, which
  // reports an absent type as an error.
  return BuiltField(
      *this, ctx, field, SchemaQueryTypeContext(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.QueryType(); }, &EC::MarshalTypeRef);
}
const Marshaled* EC::SchemaMutationType(const Context& ctx, const CollectedField& field,
                                        const SchemaView& obj) const {
  // A schema without mutations is valid, so TypeOrNull gives null and no error, in contrast to
  // queryType.
  return BuiltField(
      *this, ctx, field, SchemaMutationTypeContext(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.MutationType(); }, TypeOrNull(this));
}
const Marshaled* EC::SchemaSubscriptionType(const Context& ctx, const CollectedField& field,
                                            const SchemaView& obj) const {
  // Subscriptions are optional in a schema just as mutations are, hence the same quiet null.
  return BuiltField(
      *this, ctx, field, SchemaSubscriptionTypeContext(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.SubscriptionType(); }, TypeOrNull(this));
}
const Marshaled* EC::SchemaDirectives(const Context& ctx, const CollectedField& field,
                                      const SchemaView& obj) const {
  return BuiltField(
      *this, ctx, field, SchemaDirectivesContext(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.Directives(); }, &EC::MarshalDirectiveList);
}

// __Type.

const Marshaled* EC::TypeKind(const Context& ctx, const CollectedField& field,
                              const TypeView& obj) const {
  return LeafField(
      *this, ctx, field, kType, kComputed, "__TypeKind", kNonNull, [&] { return obj.Kind(); },
      &EC::MarshalTypeKind);
}
const Marshaled* EC::TypeName(const Context& ctx, const CollectedField& field,
                              const TypeView& obj) const {
  // Nullable because the wrapping types, list and non-null, have no name of their own; clients
  // follow ofType to reach a named type.
  return LeafField(
      *this, ctx, field, kType, kComputed, "String", kNullable, [&] { return obj.Name(); },
      &EC::MarshalNullableString);
}
const Marshaled* EC::TypeDescription(const Context& ctx, const CollectedField& field,
                                     const TypeView& obj) const {
  return LeafField(
      *this, ctx, field, kType, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::MarshalNullableString);
}
const Marshaled* EC::TypeFields(const Context& ctx, const CollectedField& field,
                                const TypeView& obj) const {
  // The flag comes from the decoded arguments in the context, so the builder must have run
  // TypeFieldsArgs. Its default is false: a query that leaves the argument out asks for the fields
  // without the deprecated ones.
  return BuiltField(
      *this, ctx, field, TypeFieldsContext(ctx, field), kNullable,
      [&](const FieldContext& self) { return obj.Fields(self.args.Bool("includeDeprecated")); },
      AddressOf(this, &EC::MarshalFieldListOrNull));
}
const Marshaled* EC::TypeInterfaces(const Context& ctx, const CollectedField& field,
                                    const TypeView& obj) const {
  // In GraphQL only object and interface types have this list. For other kinds the field is null,
  // which is not the same answer as an empty list.
  return BuiltField(
      *this, ctx, field, TypeInterfacesContext(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.Interfaces(); },
      AddressOf(this, &EC::MarshalTypeListOrNull));
}
const Marshaled* EC::TypePossibleTypes(const Context& ctx, const CollectedField& field,
                                       const TypeView& obj) const {
  // Applies to interfaces and unions, the two kinds whose values can be of several object types.
  return BuiltField(
      *this, ctx, field, TypePossibleTypesContext(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.PossibleTypes(); },
      AddressOf(this, &EC::MarshalTypeListOrNull));
}
const Marshaled* EC::TypeEnumValues(const Context& ctx, const CollectedField& field,
                                    const TypeView& obj) const {
  // Reads includeDeprecated like TypeFields does, but through TypeEnumValuesArgs. It has an answer
  // for enum types; for other kinds GraphQL wants null.
  return BuiltField(
      *this, ctx, field, TypeEnumValuesContext(ctx, field), kNullable,
      [&](const FieldContext& self) { return obj.EnumValues(self.args.Bool("includeDeprecated")); },
      AddressOf(this, &EC::MarshalEnumValueListOrNull));
}
const Marshaled* EC::TypeInputFields(const Context& ctx, const CollectedField& field,
                                     const TypeView& obj) const {
  // Only input object types have input fields. The elements are InputValueRecords, the same
  // records that describe arguments, so they share a marshaler.
  return BuiltField(
      *this, ctx, field, TypeInputFieldsContext(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.InputFields(); },
      AddressOf(this, &EC::MarshalInputValueListOrNull));
}
const Marshaled* EC::TypeOfType(const Context& ctx, const CollectedField& field,
                                const TypeView& obj) const {
  // Unwraps one layer at a time. For [Int!]! the kinds along ofType are NON_NULL, LIST, NON_NULL
  // and then the scalar Int, whose own ofType is null and ends the chain without an error.
  return BuiltField(
      *this, ctx, field, TypeOfTypeContext(ctx, field), kNullable,
      [&](const FieldContext&) { return obj.OfType(); }, TypeOrNull(this));
}
const Marshaled* EC::TypeSpecifiedByURL(const Context& ctx, const CollectedField& field,
                                        const TypeView& obj) const {
  return LeafField(
      *this, ctx, field, kType, kComputed, "String", kNullable,
      [&] { return obj.SpecifiedByUrl(); }, &EC::MarshalNullableString);
}

// __Field.

const Marshaled* EC::FieldName(const Context& ctx, const CollectedField& field,
                               const FieldRecord& obj) const {
  // The name is read directly from the record, hence kAttribute; on __Type the name is computed
  // from the view instead.
  return LeafField(
      *this, ctx, field, kField, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::MarshalNonNullString);
}
const Marshaled* EC::FieldDescription(const Context& ctx, const CollectedField& field,
                                      const FieldRecord& obj) const {
  return LeafField(
      *this, ctx, field, kField, kComputed, "String", kNullable, [&] { return obj.Description(); },
      &EC::MarshalNullableString);
}
const Marshaled* EC::FieldArgs(const Context& ctx, const CollectedField& field,
                               const FieldRecord& obj) const {
  // Gives the address of the record's vector, which Deref hands on without copying. A field that
  // takes no arguments has an empty vector, not an absent one, so the non-null promise holds.
  return BuiltField(
      *this, ctx, field, FieldArgsContext(ctx, field), kNonNull,
      [&](const FieldContext&) { return &obj.args; },
      Deref<std::vector<InputValueRecord>>(this, &EC::MarshalInputValueList));
}
const Marshaled* EC::FieldType(const Context& ctx, const CollectedField& field,
                               const FieldRecord& obj) const {
  // MarshalTypeRef takes an optional view; should the record hold no type, it records an error,
  // because a field must have one.
  return BuiltField(
      *this, ctx, field, FieldTypeContext(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.type; }, &EC::MarshalTypeRef);
}
const Marshaled* EC::FieldIsDeprecated(const Context& ctx, const CollectedField& field,
                                       const FieldRecord& obj) const {
  return LeafField(
      *this, ctx, field, kField, kComputed, "Boolean", kNonNull, [&] { return obj.IsDeprecated(); },
      &EC::MarshalBoolean);
}
const Marshaled* EC::FieldDeprecationReason(const Context& ctx, const CollectedField& field,
                                            const FieldRecord& obj) const {
  return LeafField(
      *this, ctx, field, kField, kComputed, "String", kNullable,
      [&] { return obj.DeprecationReason(); }, &EC::MarshalNullableString);
}

// __InputValue.

const Marshaled* EC::InputValueName(const Context& ctx, const CollectedField& field,
                                    const InputValueRecord& obj) const {
  return LeafField(
      *this, ctx, field, kInputValue, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::MarshalNonNullString);
}
const Marshaled* EC::InputValueDescription(const Context& ctx, const CollectedField& field,
                                           const InputValueRecord& obj) const {
  return LeafField(
      *this, ctx, field, kInputValue, kComputed, "String", kNullable,
      [&] { return obj.Description(); }, &EC::MarshalNullableString);
}
const Marshaled* EC::InputValueType(const Context& ctx, const CollectedField& field,
                                    const InputValueRecord& obj) const {
  // An argument or input field must have a type as well, so it gets the same non-null treatment as
  // FieldType.
  return BuiltField(
      *this, ctx, field, InputValueTypeContext(ctx, field), kNonNull,
      [&](const FieldContext&) { return obj.type; }, &EC::MarshalTypeRef);
}
const Marshaled* EC::InputValueDefaultValue(const Context& ctx, const CollectedField& field,
                                            const InputValueRecord& obj) const {
  return LeafField(
      *this, ctx, field, kInputValue, kAttribute, "String", kNullable,
      [&]() -> std::optional<std::string_view> {
        // The return type is spelled out because the two returns differ in type: std::nullopt here
        // and the text below. An absent default thus stays null and is not turned into a text.
        if (!obj.default_value.has_value()) return std::nullopt;
        return *obj.default_value;
      },
      &EC::MarshalNullableString);
}

// __EnumValue.

const Marshaled* EC::EnumValueName(const Context& ctx, const CollectedField& field,
                                   const EnumValueRecord& obj) const {
  return LeafField(
      *this, ctx, field, kEnumValue, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::MarshalNonNullString);
}
const Marshaled* EC::EnumValueDescription(const Context& ctx, const CollectedField& field,
                                          const EnumValueRecord& obj) const {
  return LeafField(
      *this, ctx, field, kEnumValue, kComputed, "String", kNullable,
      [&] { return obj.Description(); }, &EC::MarshalNullableString);
}
const Marshaled* EC::EnumValueIsDeprecated(const Context& ctx, const CollectedField& field,
                                           const EnumValueRecord& obj) const {
  // Computed from the record and never null, whereas the reason next to it may be null; clients
  // can therefore test this field alone.
  return LeafField(
      *this, ctx, field, kEnumValue, kComputed, "Boolean", kNonNull,
      [&] { return obj.IsDeprecated(); }, &EC::MarshalBoolean);
}
const Marshaled* EC::EnumValueDeprecationReason(const Context& ctx, const CollectedField& field,
                                                const EnumValueRecord& obj) const {
  return LeafField(
      *this, ctx, field, kEnumValue, kComputed, "String", kNullable,
      [&] { return obj.DeprecationReason(); }, &EC::MarshalNullableString);
}

// __Directive.

const Marshaled* EC::DirectiveName(const Context& ctx, const CollectedField& field,
                                   const DirectiveRecord& obj) const {
  return LeafField(
      *this, ctx, field, kDirective, kAttribute, "String", kNonNull, [&] { return obj.name; },
      &EC::MarshalNonNullString);
}
const Marshaled* EC::DirectiveDescription(const Context& ctx, const CollectedField& field,
                                          const DirectiveRecord& obj) const {
  return LeafField(
      *this, ctx, field, kDirective, kComputed, "String", kNullable,
      [&] { return obj.Description(); }, &EC::MarshalNullableString);
}
const Marshaled* EC::DirectiveLocations(const Context& ctx, const CollectedField& field,
                                        const DirectiveRecord& obj) const {
  // Uses LeafField although the answer is a list: the elements are enum names, so there is no
  // selection set to run on them. The address of the vector goes through Deref, which avoids a
  // copy.
  return LeafField(
      *this, ctx, field, kDirective, kAttribute, "__DirectiveLocation", kNonNull,
      [&] { return &obj.locations; },
      Deref<std::vector<std::string_view>>(this, &EC::MarshalDirectiveLocationList));
}
const Marshaled* EC::DirectiveArgs(const Context& ctx, const CollectedField& field,
                                   const DirectiveRecord& obj) const {
  // Directive arguments are described by the same records as field arguments and so go through the
  // same marshaler and child table.
  return BuiltField(
      *this, ctx, field, DirectiveArgsContext(ctx, field), kNonNull,
      [&](const FieldContext&) { return &obj.args; },
      Deref<std::vector<InputValueRecord>>(this, &EC::MarshalInputValueList));
}
const Marshaled* EC::DirectiveIsRepeatable(const Context& ctx, const CollectedField& field,
                                           const DirectiveRecord& obj) const {
  return LeafField(
      *this, ctx, field, kDirective, kAttribute, "Boolean", kNonNull,
      [&] { return obj.repeatable; }, &EC::MarshalBoolean);
}

// Field context builders.

FieldContextResult EC::SchemaTypesContext(const Context&, const CollectedField& field) const {
  // The field is a list, but the lookup is that of its element type: child fields are selected on
  // each __Type, not on the list.
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
FieldContextResult EC::SchemaQueryTypeContext(const Context&, const CollectedField& field) const {
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
FieldContextResult EC::SchemaMutationTypeContext(const Context&,
                                                 const CollectedField& field) const {
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
FieldContextResult EC::SchemaSubscriptionTypeContext(const Context&,
                                                     const CollectedField& field) const {
  return Plain(kSchema, field, kComputed, TypeLookup(this));
}
FieldContextResult EC::SchemaDirectivesContext(const Context&, const CollectedField& field) const {
  // The one field of __Schema whose children are looked up in __Directive; the other object fields
  // here lead to __Type.
  return Plain(kSchema, field, kComputed, DirectiveLookup(this));
}
FieldContextResult EC::TypeFieldsContext(const Context& ctx, const CollectedField& field) const {
  // The base context comes first and the decoder adds to it, so that TypeFields can read
  // includeDeprecated from self.args. With Plain the argument would not be decoded at all.
  return BuildWithArguments(
      ctx, MakeBuilt(kType, field, kComputed, kNotResolver, FieldLookup(this)),
      [&](const Context& c, const gql::RawArgs& raw) { return TypeFieldsArgs(c, raw); });
}
FieldContextResult EC::TypeInterfacesContext(const Context&, const CollectedField& field) const {
  return Plain(kType, field, kComputed, TypeLookup(this));
}
FieldContextResult EC::TypePossibleTypesContext(const Context&, const CollectedField& field) const {
  return Plain(kType, field, kComputed, TypeLookup(this));
}
FieldContextResult EC::TypeEnumValuesContext(const Context& ctx,
                                             const CollectedField& field) const {
  // Same construction as for "fields", with the lookup set to __EnumValue, the element type of
  // this list.
  return BuildWithArguments(
      ctx, MakeBuilt(kType, field, kComputed, kNotResolver, EnumValueLookup(this)),
      [&](const Context& c, const gql::RawArgs& raw) { return TypeEnumValuesArgs(c, raw); });
}
FieldContextResult EC::TypeInputFieldsContext(const Context&, const CollectedField& field) const {
  return Plain(kType, field, kComputed, InputValueLookup(this));
}
FieldContextResult EC::TypeOfTypeContext(const Context&, const CollectedField& field) const {
  return Plain(kType, field, kComputed, TypeLookup(this));
}
FieldContextResult EC::FieldArgsContext(const Context&, const CollectedField& field) const {
  // kAttribute, since FieldArgs reads a data member of the record. The fields of __Type and
  // __Schema above are kComputed because their views work out the answers through calls.
  return Plain(kField, field, kAttribute, InputValueLookup(this));
}
FieldContextResult EC::FieldTypeContext(const Context&, const CollectedField& field) const {
  return Plain(kField, field, kAttribute, TypeLookup(this));
}
FieldContextResult EC::InputValueTypeContext(const Context&, const CollectedField& field) const {
  return Plain(kInputValue, field, kAttribute, TypeLookup(this));
}
FieldContextResult EC::DirectiveArgsContext(const Context&, const CollectedField& field) const {
  return Plain(kDirective, field, kAttribute, InputValueLookup(this));
}

// List and element marshalers. A null element nulls an introspection list;
// the elements are records at hand, marshaled in order on the calling thread.

const Marshaled* EC::MarshalTypeList(const Context& ctx, const Selections& sel,
                                     const std::vector<TypeView>& v) const {
  // The span only points at the caller's vector, and the lambda holds sel by reference; both are
  // owned by the caller. kNullsList makes one null element null the whole list, in keeping with
  // the [__Type!] element type.
  return MarshalList(
      ctx, std::span<const TypeView>(v), NullElement::kNullsList, Work::kSmall,
      [&](const Context& c, const TypeView& element) { return MarshalType(c, sel, element); });
}
const Marshaled* EC::MarshalTypeListOrNull(const Context& ctx, const Selections& sel,
                                           const std::vector<TypeView>* v) const {
  // A missing list is a legitimate null, as for the interfaces of a scalar, so no error is
  // recorded.
  if (v == nullptr) return Null();
  return MarshalTypeList(ctx, sel, *v);
}
const Marshaled* EC::MarshalDirectiveList(const Context& ctx, const Selections& sel,
                                          const std::vector<DirectiveRecord>& v) const {
  return MarshalList(ctx, std::span<const DirectiveRecord>(v), NullElement::kNullsList,
                     Work::kSmall, [&](const Context& c, const DirectiveRecord& element) {
                       return DirectiveObject(c, sel, element);
                     });
}
const Marshaled* EC::MarshalInputValueList(const Context& ctx, const Selections& sel,
                                           const std::vector<InputValueRecord>& v) const {
  return MarshalList(ctx, std::span<const InputValueRecord>(v), NullElement::kNullsList,
                     Work::kSmall, [&](const Context& c, const InputValueRecord& element) {
                       return MarshalInputValue(c, sel, element);
                     });
}
const Marshaled* EC::MarshalInputValueListOrNull(const Context& ctx, const Selections& sel,
                                                 const std::vector<InputValueRecord>* v) const {
  // A null pointer stands for a type that has no input fields by its kind; an existing but empty
  // vector goes on to the list marshaler.
  if (v == nullptr) return Null();
  return MarshalInputValueList(ctx, sel, *v);
}
const Marshaled* EC::MarshalFieldListOrNull(const Context& ctx, const Selections& sel,
                                            const std::vector<FieldRecord>* v) const {
  // The null test has to precede building the span, which dereferences v.
  if (v == nullptr) return Null();
  return MarshalList(
      ctx, std::span<const FieldRecord>(*v), NullElement::kNullsList, Work::kSmall,
      [&](const Context& c, const FieldRecord& element) { return MarshalField(c, sel, element); });
}
const Marshaled* EC::MarshalEnumValueListOrNull(const Context& ctx, const Selections& sel,
                                                const std::vector<EnumValueRecord>* v) const {
  if (v == nullptr) return Null();
  return MarshalList(ctx, std::span<const EnumValueRecord>(*v), NullElement::kNullsList,
                     Work::kSmall, [&](const Context& c, const EnumValueRecord& element) {
                       return EnumValueObject(c, sel, element);
                     });
}
const Marshaled* EC::MarshalDirectiveLocationList(const Context& ctx, const Selections& sel,
                                                  const std::vector<std::string_view>& v) const {
  // Elements are taken as string_view by value, which copies a pointer and a length but not the
  // text.
  return MarshalList(ctx, std::span<const std::string_view>(v), NullElement::kNullsList,
                     Work::kSmall, [&](const Context& c, std::string_view element) {
                       return MarshalDirectiveLocation(c, sel, element);
                     });
}
const Marshaled* EC::MarshalType(const Context& ctx, const Selections& sel,
                                 const TypeView& v) const {
  return TypeObject(ctx, sel, v);
}
const Marshaled* EC::MarshalTypeRef(const Context& ctx, const Selections& sel,
                                    const std::optional<TypeView>& v) const {
  if (!v.has_value()) {
    // Adds an error for the missing type only if this path has none yet, so that one failure is
    // not reported twice. The null test must stay on the left: HasErrorAtPath needs a field
    // context, and without one the error is recorded unconditionally.
    if (ctx.field == nullptr || !HasErrorAtPath(ctx, *ctx.field)) {
      RecordError(ctx, GqlError(std::string(messages::kElementNull)));
    }
    return Null();
  }
  return TypeObject(ctx, sel, *v);
}
const Marshaled* EC::MarshalField(const Context& ctx, const Selections& sel,
                                  const FieldRecord& v) const {
  return FieldObject(ctx, sel, v);
}
const Marshaled* EC::MarshalInputValue(const Context& ctx, const Selections& sel,
                                       const InputValueRecord& v) const {
  return InputValueObject(ctx, sel, v);
}
const Marshaled* EC::MarshalTypeKind(const Context& ctx, const Selections&,
                                     std::string_view v) const {
  // An enum value is written in JSON as a string, so the kind needs no form of its own. Here and
  // in the other string marshalers ctx.arena is dereferenced without a test, so the context must
  // carry an arena.
  return MarshalString(*ctx.arena, v);
}
const Marshaled* EC::MarshalDirectiveLocation(const Context& ctx, const Selections&,
                                              std::string_view v) const {
  return MarshalString(*ctx.arena, v);
}

// Argument decoders.

Fallible<ArgumentMap> EC::TypeArgs(const Context& ctx, const gql::RawArgs& raw) const {
  // The key "name" is shared with RunType, which reads the decoded text back with
  // self.args.Text("name"); the two have to change together.
  return DecodeArgument<std::string>(ctx, raw, "name", &UnmarshalString, "");
}

Fallible<ArgumentMap> EC::TypeFieldsArgs(const Context& ctx, const gql::RawArgs& raw) const {
  // The last argument is the default that GraphQL lays down for includeDeprecated, so a query has
  // to ask for deprecated fields explicitly.
  return DecodeArgument<bool>(ctx, raw, "includeDeprecated", &UnmarshalBoolean, false);
}

Fallible<ArgumentMap> EC::TypeEnumValuesArgs(const Context& ctx, const gql::RawArgs& raw) const {
  return DecodeArgument<bool>(ctx, raw, "includeDeprecated", &UnmarshalBoolean, false);
}

// Scalar marshalers.

const Marshaled* EC::MarshalNonNullString(const Context& ctx, const Selections&,
                                          std::string_view v) const {
  return MarshalString(*ctx.arena, v);
}
const Marshaled* EC::MarshalNullableString(const Context& ctx, const Selections&,
                                           std::optional<std::string_view> v) const {
  // Null and text both pass through here, which is why the descriptions, reasons and default
  // values can share this one marshaler.
  return MarshalStringOrNull(ctx, v);
}
const Marshaled* EC::MarshalBoolean(const Context&, const Selections&, bool v) const {
  // Needs nothing from the context: unlike the strings, a truth value takes no arena.
  return MarshalBool(v);
}

// Looks up the six introspection types once, so that the Object methods can use stored results and
// need not search by name for each object. The schema is kept by address and not owned, so it must
// outlive this object and whatever refers to it.
IntrospectionTypes::IntrospectionTypes(const gql::Schema& schema)
    : schema(&schema),
      schema_type(schema.FindType(kSchema)),
      type_type(schema.FindType(kType)),
      field_type(schema.FindType(kField)),
      input_value_type(schema.FindType(kInputValue)),
      enum_value_type(schema.FindType(kEnumValue)),
      directive_type(schema.FindType(kDirective)) {}

}  // namespace orv::runtime
