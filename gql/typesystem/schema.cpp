/*
 * Read side of the schema model: name tables for kinds and directive locations, and the lookups on
 * definitions and on the Schema itself. Types and directives are found through hash indexes, while
 * fields, arguments and enum values are found by walking their lists. The pointers and spans
 * returned refer to storage inside the definitions or the Schema, so they must not outlive it. A
 * name that is not found gives null, not an error.
 */
#include "gql/typesystem/schema.h"

#include <algorithm>
#include <array>

namespace orv::gql {
namespace {

// Indexed by the numeric value of DirectiveLocation, so the order must be that of the enum: kField
// is 3 and entry 3 is "FIELD". Both conversions below rely on it, and a new location needs an
// entry at the same place and a larger size.
constexpr std::array<std::string_view, 19> kLocationNames = {
    "QUERY",
    "MUTATION",
    "SUBSCRIPTION",
    "FIELD",
    "FRAGMENT_DEFINITION",
    "FRAGMENT_SPREAD",
    "INLINE_FRAGMENT",
    "VARIABLE_DEFINITION",
    "SCHEMA",
    "SCALAR",
    "OBJECT",
    "FIELD_DEFINITION",
    "ARGUMENT_DEFINITION",
    "INTERFACE",
    "UNION",
    "ENUM",
    "ENUM_VALUE",
    "INPUT_OBJECT",
    "INPUT_FIELD_DEFINITION",
};

// Returns the address of the element in the vector, which holds until the vector is changed. A
// linear scan that stops at the first match.
template <class T>
const T* FindByName(const std::vector<T>& items, std::string_view name) {
  for (const T& item : items) {
    if (item.name == name) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

std::string_view TypeKindName(TypeKind kind) {
  switch (kind) {
    case TypeKind::kScalar:
      return "SCALAR";
    case TypeKind::kObject:
      return "OBJECT";
    case TypeKind::kInterface:
      return "INTERFACE";
    case TypeKind::kUnion:
      return "UNION";
    case TypeKind::kEnum:
      return "ENUM";
    case TypeKind::kInputObject:
      return "INPUT_OBJECT";
  }
  // Reached only by a value outside the enum, since every enumerator returns above.
  return "SCALAR";
}

std::string_view DirectiveLocationName(DirectiveLocation location) {
  // There is no range check: the value must be one of the enumerators, 0 to 18.
  return kLocationNames[static_cast<size_t>(location)];
}

// The match is exact, including case, and out is left untouched when the result is false.
bool ParseDirectiveLocation(std::string_view name, DirectiveLocation& out) {
  for (size_t i = 0; i < kLocationNames.size(); ++i) {
    if (kLocationNames[i] == name) {
      out = static_cast<DirectiveLocation>(i);
      return true;
    }
  }
  return false;
}

const Directive* FindDirective(std::span<const Directive* const> directives,
                               std::string_view name) {
  // The entries must not be null. For a directive applied several times, only the first
  // application is seen.
  for (const Directive* directive : directives) {
    if (directive->name == name) {
      return directive;
    }
  }
  return nullptr;
}

const InputValueDefinition* FieldDefinition::FindArgument(std::string_view argument_name) const {
  return FindByName(arguments, argument_name);
}

const FieldDefinition* TypeDefinition::FindField(std::string_view field_name) const {
  return FindByName(fields, field_name);
}

const EnumValueDefinition* TypeDefinition::FindEnumValue(std::string_view value_name) const {
  return FindByName(enum_values, value_name);
}

const InputValueDefinition* TypeDefinition::FindInputField(std::string_view field_name) const {
  return FindByName(input_fields, field_name);
}

const InputValueDefinition* DirectiveDefinition::FindArgument(
    std::string_view argument_name) const {
  return FindByName(arguments, argument_name);
}

bool DirectiveDefinition::AllowsLocation(DirectiveLocation location) const {
  return std::find(locations.begin(), locations.end(), location) != locations.end();
}

Schema::Schema() : arena_(size_t{16} * 1024) {}
Schema::~Schema() = default;

const TypeDefinition* Schema::FindType(std::string_view name) const {
  // The keys are views, so a lookup builds no string; the text behind them must live as long as
  // the index.
  auto it = type_index_.find(name);
  return it == type_index_.end() ? nullptr : it->second;
}

const DirectiveDefinition* Schema::FindDirective(std::string_view name) const {
  auto it = directive_index_.find(name);
  return it == directive_index_.end() ? nullptr : it->second;
}

const TypeDefinition* Schema::RootType(OperationType operation) const {
  switch (operation) {
    case OperationType::kQuery:
      return query_type_;
    case OperationType::kMutation:
      return mutation_type_;
    case OperationType::kSubscription:
      return subscription_type_;
  }
  return nullptr;
}

std::span<const TypeDefinition* const> Schema::PossibleTypes(const TypeDefinition& type) const {
  auto it = possible_types_.find(type.name);
  // Types without an entry, such as scalars, give an empty span, so callers can loop without
  // checking the kind first.
  if (it == possible_types_.end()) {
    return {};
  }
  return it->second;
}

bool Schema::IsPossibleType(const TypeDefinition& abstract, const TypeDefinition& object) const {
  // Definitions are compared by address, not by name, so both must come from this Schema. For a
  // union of Dog and Cat, Dog is found in the list; for the object type Dog as abstract, only Dog
  // itself passes.
  if (abstract.kind == TypeKind::kObject) {
    return &abstract == &object;
  }
  std::span<const TypeDefinition* const> possible = PossibleTypes(abstract);
  return std::find(possible.begin(), possible.end(), &object) != possible.end();
}

}  // namespace orv::gql
