/*
 * Finds the field context for a child field selected beneath one of the introspection object
 * types. A table per type lists its fields, each row holding either a pointer to a builder method
 * of executionContext or the facts needed to build a leaf context on the spot. The public
 * functions pair a LookupIn instance, which fixes type name and table at compile time, with the
 * executionContext to call on. When the lookup runs, LookupIn forwards to Lookup, which scans the
 * table and dispatches on the matching row.
 */
#include "generated/graphql/lookups.h"

#include <span>
#include <string_view>

#include "generated/graphql/execution_context.h"
#include "runtime/pipeline.h"

namespace orv::generated {
namespace {

using Builder = runtime::FieldContextResult (executionContext::*)(const runtime::Context&,
                                                                  const gql::CollectedField&) const;

// A child with a context builder of its own, or a leaf child whose context is
// built here as its resolver builds it.
struct Child {
  std::string_view name;
  // Null marks a leaf row; Lookup tests this member to choose between the two forms.
  Builder build;
  // Read for leaf rows alone; Built fills in false as a placeholder.
  bool is_method;
  // The named type of the leaf without list or non-null wrappers; empty in rows that have a
  // builder.
  std::string_view leaf_type;
};

constexpr Child Built(std::string_view name, Builder build) {
  return {name, build, false, {}};
}
constexpr Child LeafChild(std::string_view name, bool is_method, std::string_view leaf_type) {
  return {name, nullptr, is_method, leaf_type};
}

// Scans the rows in order and acts on the first whose name equals the child's. With kTypeChildren,
// "fields" calls the builder on the executionContext, "kind" gets a leaf context of type
// __TypeKind, and an unlisted name falls through to NoFieldNamed.
runtime::FieldContextResult Lookup(const void* owner, std::string_view type_name,
                                   std::span<const Child> children, const runtime::Context& ctx,
                                   const gql::CollectedField& child) {
  // The cast undoes the conversion to void pointer, so the owner given to ChildLookup::Object must
  // be an executionContext that still exists when the lookup runs.
  const auto& ec = *static_cast<const executionContext*>(owner);
  for (const Child& entry : children) {
    if (entry.name != child.Name()) continue;
    if (entry.build != nullptr) return (ec.*entry.build)(ctx, child);
    // Introspection leaves do not come from the application's resolvers, hence the fixed
    // kNotResolver.
    return runtime::MakeBuilt(type_name, child, entry.is_method, kNotResolver,
                              runtime::ChildLookup::Leaf(entry.leaf_type));
  }
  return runtime::NoFieldNamed(type_name, child);
}

// Names must be spelled exactly as in the introspection schema, since Lookup compares whole
// strings.
constexpr Child kSchemaChildren[] = {
    LeafChild("description", kComputed, "String"),
    Built("types", &executionContext::fieldContext___Schema_types),
    Built("queryType", &executionContext::fieldContext___Schema_queryType),
    Built("mutationType", &executionContext::fieldContext___Schema_mutationType),
    Built("subscriptionType", &executionContext::fieldContext___Schema_subscriptionType),
    Built("directives", &executionContext::fieldContext___Schema_directives),
};

constexpr Child kTypeChildren[] = {
    LeafChild("kind", kComputed, "__TypeKind"),
    LeafChild("name", kComputed, "String"),
    LeafChild("description", kComputed, "String"),
    Built("fields", &executionContext::fieldContext___Type_fields),
    Built("interfaces", &executionContext::fieldContext___Type_interfaces),
    Built("possibleTypes", &executionContext::fieldContext___Type_possibleTypes),
    Built("enumValues", &executionContext::fieldContext___Type_enumValues),
    Built("inputFields", &executionContext::fieldContext___Type_inputFields),
    Built("ofType", &executionContext::fieldContext___Type_ofType),
    LeafChild("specifiedByURL", kComputed, "String"),
};

constexpr Child kFieldChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    Built("args", &executionContext::fieldContext___Field_args),
    Built("type", &executionContext::fieldContext___Field_type),
    LeafChild("isDeprecated", kComputed, "Boolean"),
    LeafChild("deprecationReason", kComputed, "String"),
};

constexpr Child kInputValueChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    Built("type", &executionContext::fieldContext___InputValue_type),
    LeafChild("defaultValue", kAttribute, "String"),
};

// Rows here are all leaves, so this table calls no builder method.
constexpr Child kEnumValueChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    LeafChild("isDeprecated", kComputed, "Boolean"),
    LeafChild("deprecationReason", kComputed, "String"),
};

// "locations" is a list, yet it counts as a leaf because its elements are enum values without
// child fields.
constexpr Child kDirectiveChildren[] = {
    LeafChild("name", kAttribute, "String"),
    LeafChild("description", kComputed, "String"),
    LeafChild("locations", kAttribute, "__DirectiveLocation"),
    Built("args", &executionContext::fieldContext___Directive_args),
    LeafChild("isRepeatable", kAttribute, "Boolean"),
};

// Binding the name and table as template arguments gives every type a plain function of the same
// signature, with no captured state. Children keeps its array type, so the span in Lookup gets its
// length from the table and a new row needs no count changed.
template <const std::string_view& TypeName, const auto& Children>
runtime::FieldContextResult LookupIn(const void* owner, const runtime::Context& ctx,
                                     const gql::CollectedField& child) {
  return Lookup(owner, TypeName, Children, ctx, child);
}

}  // namespace

runtime::ChildLookup SchemaLookup(const executionContext* ec) {
  return runtime::ChildLookup::Object(&LookupIn<kSchema, kSchemaChildren>, ec);
}
runtime::ChildLookup TypeLookup(const executionContext* ec) {
  return runtime::ChildLookup::Object(&LookupIn<kType, kTypeChildren>, ec);
}
runtime::ChildLookup FieldLookup(const executionContext* ec) {
  return runtime::ChildLookup::Object(&LookupIn<kField, kFieldChildren>, ec);
}
runtime::ChildLookup InputValueLookup(const executionContext* ec) {
  return runtime::ChildLookup::Object(&LookupIn<kInputValue, kInputValueChildren>, ec);
}
runtime::ChildLookup EnumValueLookup(const executionContext* ec) {
  return runtime::ChildLookup::Object(&LookupIn<kEnumValue, kEnumValueChildren>, ec);
}
runtime::ChildLookup DirectiveLookup(const executionContext* ec) {
  return runtime::ChildLookup::Object(&LookupIn<kDirective, kDirectiveChildren>, ec);
}

}  // namespace orv::generated
