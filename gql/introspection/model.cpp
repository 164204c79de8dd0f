/*
 * Answers introspection queries by wrapping schema definitions in light views and records.
 * SchemaView and LookupType are the entry points; they hand out TypeViews, whose methods build
 * field, enum value and input value records on demand. Those records hold further TypeViews, so a
 * caller walks the type graph step by step and cyclic types cause no endless construction. Names
 * and descriptions are views into the schema, which must therefore outlive everything returned
 * here.
 */
#include "gql/introspection/model.h"

#include <algorithm>

#include "gql/language/text.h"

namespace orv::gql::introspection {
namespace {

bool IsIntrospectionName(std::string_view name) {
  return name.starts_with("__");
}

// Shared by field arguments, directive arguments and input object fields; records keep the order
// of the definitions.
template <class Record, class Definition>
std::vector<Record> InputValues(const Schema& schema, const std::vector<Definition>& definitions) {
  std::vector<Record> records;
  records.reserve(definitions.size());
  for (const Definition& definition : definitions) records.emplace_back(schema, definition);
  return records;
}

}  // namespace

std::optional<std::string_view> DescriptionOf(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string_view> DeprecationReasonOf(const Directive* deprecation) {
  if (deprecation == nullptr) return std::nullopt;
  for (const Argument* argument : deprecation->arguments) {
    // An argument without a value is passed over, so the result is then null as if the argument
    // were absent. The returned text is a view into the directive's value, not a copy.
    if (argument->name == "reason" && argument->value != nullptr) return argument->value->text;
  }
  return std::nullopt;
}

std::optional<TypeView> TypeView::FromRef(const Schema& schema, const TypeRef* type) {
  if (type == nullptr) return std::nullopt;
  // Only a nullable named reference collapses to its definition. For "User" the result is the
  // named view; "User!" and "[User]" stay wrappers because the non-null flag or the list level has
  // to be reported first.
  if (!type->non_null && !type->IsList()) {
    const TypeDefinition* definition = schema.FindType(type->name);
    if (definition == nullptr) return std::nullopt;
    return TypeView(schema, *definition);
  }
  // The name inside a non-null reference is not looked up here: if the schema lacks it, the
  // wrapper still exists and OfType returns none.
  return TypeView(schema, *type, type->non_null);
}

// A view has either ref_ or definition_ set, never both, so testing ref_ first is what makes
// reading definition_ valid here and in the methods below. For a non-null list the flag wins:
// "[Int]!" reports NON_NULL, and LIST only after OfType.
std::string_view TypeView::Kind() const {
  if (ref_ != nullptr) return non_null_ ? "NON_NULL" : "LIST";
  return TypeKindName(definition_->kind);
}

std::optional<std::string_view> TypeView::Name() const {
  if (ref_ != nullptr) return std::nullopt;
  return definition_->name;
}

std::optional<std::string_view> TypeView::Description() const {
  if (ref_ != nullptr) return std::nullopt;
  return DescriptionOf(definition_->description);
}

// Fields come in definition order. The kind check comes after the wrapper check because a wrapper
// has no definition to read.
std::vector<FieldRecord> TypeView::Fields(bool include_deprecated) const {
  std::vector<FieldRecord> records;
  if (ref_ != nullptr ||
      (definition_->kind != TypeKind::kObject && definition_->kind != TypeKind::kInterface)) {
    return records;
  }
  records.reserve(definition_->fields.size());
  for (const FieldDefinition& field : definition_->fields) {
    if (IsIntrospectionName(field.name)) continue;
    if (!include_deprecated && field.Deprecation() != nullptr) continue;
    records.emplace_back(*schema_, field);
  }
  return records;
}

std::vector<TypeView> TypeView::Interfaces() const {
  std::vector<TypeView> views;
  if (ref_ != nullptr || definition_->kind != TypeKind::kObject) return views;
  for (std::string_view name : definition_->interfaces) {
    // An interface name the schema cannot resolve is left out of the list rather than reported.
    if (const TypeDefinition* definition = schema_->FindType(name)) {
      views.emplace_back(*schema_, *definition);
    }
  }
  return views;
}

std::vector<TypeView> TypeView::PossibleTypes() const {
  std::vector<TypeView> views;
  if (ref_ != nullptr || !definition_->IsAbstract()) return views;
  for (const TypeDefinition* definition : schema_->PossibleTypes(*definition_)) {
    views.emplace_back(*schema_, *definition);
  }
  return views;
}

std::vector<EnumValueRecord> TypeView::EnumValues(bool include_deprecated) const {
  std::vector<EnumValueRecord> records;
  if (ref_ != nullptr || definition_->kind != TypeKind::kEnum) return records;
  records.reserve(definition_->enum_values.size());
  for (const EnumValueDefinition& value : definition_->enum_values) {
    if (!include_deprecated && value.Deprecation() != nullptr) continue;
    records.emplace_back(value);
  }
  return records;
}

std::vector<InputValueRecord> TypeView::InputFields() const {
  if (ref_ != nullptr || definition_->kind != TypeKind::kInputObject) return {};
  return InputValues<InputValueRecord>(*schema_, definition_->input_fields);
}

// Peels exactly one level per call. For "[Int!]!" the first view is NON_NULL; OfType gives LIST
// over the same reference, the next gives NON_NULL over the item "Int!", and the last gives the
// named view of Int, whose own OfType is none.
std::optional<TypeView> TypeView::OfType() const {
  if (ref_ == nullptr) return std::nullopt;
  if (non_null_) {
    // The same reference is reused with the flag cleared. Going through FromRef would read the
    // reference's own non_null again and return the same NON_NULL view forever.
    if (ref_->IsList()) return TypeView(*schema_, *ref_, false);
    // For the same reason a non-null name is resolved directly, not through FromRef.
    const TypeDefinition* definition = schema_->FindType(ref_->name);
    if (definition == nullptr) return std::nullopt;
    return TypeView(*schema_, *definition);
  }
  // Reached only for a list view, so the item is the next level, and FromRef takes account of the
  // item's own non-null flag.
  return FromRef(*schema_, ref_->item);
}

std::optional<std::string_view> TypeView::SpecifiedByUrl() const {
  if (ref_ != nullptr || definition_->kind != TypeKind::kScalar) return std::nullopt;
  const Directive* specified_by = FindDirective(definition_->directives, "specifiedBy");
  if (specified_by == nullptr) return std::nullopt;
  for (const Argument* argument : specified_by->arguments) {
    if (argument->name == "url" && argument->value != nullptr) return argument->value->text;
  }
  return std::nullopt;
}

InputValueRecord::InputValueRecord(const Schema& schema, const InputValueDefinition& definition)
    : name(definition.name),
      description(definition.description),
      type(TypeView::FromRef(schema, definition.type)) {
  // The text is produced by ValueText and owned by the record, unlike the name and description,
  // which are views.
  if (definition.default_value != nullptr) default_value = ValueText(*definition.default_value);
}

// Arguments are built at once with the field, while the deprecation is kept as a pointer and its
// reason is read only when asked for.
FieldRecord::FieldRecord(const Schema& schema, const FieldDefinition& definition)
    : name(definition.name),
      description(definition.description),
      type(TypeView::FromRef(schema, definition.type)),
      args(InputValues<InputValueRecord>(schema, definition.arguments)),
      deprecation(definition.Deprecation()) {}

EnumValueRecord::EnumValueRecord(const EnumValueDefinition& definition)
    : name(definition.name),
      description(definition.description),
      deprecation(definition.Deprecation()) {}

DirectiveRecord::DirectiveRecord(const Schema& schema, const DirectiveDefinition& definition)
    : name(definition.name),
      description(definition.description),
      args(InputValues<InputValueRecord>(schema, definition.arguments)),
      repeatable(definition.repeatable) {
  locations.reserve(definition.locations.size());
  for (DirectiveLocation location : definition.locations) {
    locations.push_back(DirectiveLocationName(location));
  }
}

std::optional<std::string_view> SchemaView::Description() const {
  return DescriptionOf(schema_->Description());
}

std::vector<TypeView> SchemaView::Types() const {
  // Pointers are collected and sorted first, leaving the schema's own order untouched; views are
  // made only once the order is final.
  std::vector<const TypeDefinition*> definitions;
  definitions.reserve(schema_->Types().size());
  for (const TypeDefinition* definition : schema_->Types()) {
    if (!IsIntrospectionName(definition->name)) definitions.push_back(definition);
  }
  // Byte order puts upper case before lower case: "Zebra" sorts ahead of "apple".
  std::sort(definitions.begin(), definitions.end(),
            [](const TypeDefinition* a, const TypeDefinition* b) { return a->name < b->name; });
  std::vector<TypeView> views;
  views.reserve(definitions.size());
  for (const TypeDefinition* definition : definitions) views.emplace_back(*schema_, *definition);
  return views;
}

std::optional<TypeView> SchemaView::QueryType() const {
  // A schema without this root type gives none; the check has to precede the dereference.
  if (schema_->QueryType() == nullptr) return std::nullopt;
  return TypeView(*schema_, *schema_->QueryType());
}

std::optional<TypeView> SchemaView::MutationType() const {
  if (schema_->MutationType() == nullptr) return std::nullopt;
  return TypeView(*schema_, *schema_->MutationType());
}

std::optional<TypeView> SchemaView::SubscriptionType() const {
  if (schema_->SubscriptionType() == nullptr) return std::nullopt;
  return TypeView(*schema_, *schema_->SubscriptionType());
}

std::vector<DirectiveRecord> SchemaView::Directives() const {
  // Copied because sorting must not reorder the schema's own list. Unlike Types, no name is
  // filtered out.
  std::vector<const DirectiveDefinition*> definitions(schema_->Directives().begin(),
                                                      schema_->Directives().end());
  std::sort(
      definitions.begin(), definitions.end(),
      [](const DirectiveDefinition* a, const DirectiveDefinition* b) { return a->name < b->name; });
  std::vector<DirectiveRecord> records;
  records.reserve(definitions.size());
  for (const DirectiveDefinition* definition : definitions) {
    records.emplace_back(*schema_, *definition);
  }
  return records;
}

// Names beginning with "__" are not filtered here, so an introspection type that Types leaves out
// can still be found by name if the schema holds it.
std::optional<TypeView> LookupType(const Schema& schema, std::string_view name) {
  const TypeDefinition* definition = schema.FindType(name);
  if (definition == nullptr) return std::nullopt;
  return TypeView(schema, *definition);
}

}  // namespace orv::gql::introspection
