#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gql/language/ast.h"
#include "gql/language/position.h"
#include "support/arena.h"

// The schema model: the type system as loaded from SDL sources (LoadSchema in
// loader.h). A Schema is immutable once loaded and may be read by any number
// of threads. Type references, default values and applied directives are the
// syntax-tree nodes of the SDL text (gql/language/ast.h); names and
// descriptions are views into text the Schema owns. Every list keeps
// declaration order.
namespace orv::gql {

enum class TypeKind : uint8_t { kScalar, kObject, kInterface, kUnion, kEnum, kInputObject };

// "SCALAR", "OBJECT", "INTERFACE", "UNION", "ENUM" or "INPUT_OBJECT".
std::string_view TypeKindName(TypeKind kind);

// Where a directive may stand, in the order of the __DirectiveLocation enum.
enum class DirectiveLocation : uint8_t {
  kQuery,
  kMutation,
  kSubscription,
  kField,
  kFragmentDefinition,
  kFragmentSpread,
  kInlineFragment,
  kVariableDefinition,
  kSchema,
  kScalar,
  kObject,
  kFieldDefinition,
  kArgumentDefinition,
  kInterface,
  kUnion,
  kEnum,
  kEnumValue,
  kInputObject,
  kInputFieldDefinition,
};

// "QUERY", "FIELD", "INPUT_FIELD_DEFINITION", ...
std::string_view DirectiveLocationName(DirectiveLocation location);
// The location of that name; false for an unknown name.
bool ParseDirectiveLocation(std::string_view name, DirectiveLocation& out);

// The first directive of that name in the list, or null.
const Directive* FindDirective(std::span<const Directive* const> directives, std::string_view name);

// An argument of a field or directive, or a field of an input object.
// default_value is null when there is none.
struct InputValueDefinition {
  std::string_view name;
  std::string_view description;
  const TypeRef* type = nullptr;
  const Value* default_value = nullptr;
  std::vector<const Directive*> directives;
  Position position;
};

// A field of an object or interface type.
struct FieldDefinition {
  std::string_view name;
  std::string_view description;
  std::vector<InputValueDefinition> arguments;
  const TypeRef* type = nullptr;
  std::vector<const Directive*> directives;
  Position position;

  const InputValueDefinition* FindArgument(std::string_view argument_name) const;
  // The first @deprecated applied to the field, or null.
  const Directive* Deprecation() const { return FindDirective(directives, "deprecated"); }
};

struct EnumValueDefinition {
  std::string_view name;
  std::string_view description;
  std::vector<const Directive*> directives;
  Position position;

  const Directive* Deprecation() const { return FindDirective(directives, "deprecated"); }
};

// A named type. Only the lists that belong to its kind are filled: fields
// (object, interface), interfaces (object, interface: names of the
// interfaces it implements), members (union: names of its object types),
// enum_values (enum), input_fields (input object).
struct TypeDefinition {
  TypeKind kind = TypeKind::kScalar;
  std::string_view name;
  std::string_view description;
  std::vector<FieldDefinition> fields;
  std::vector<std::string_view> interfaces;
  std::vector<std::string_view> members;
  std::vector<EnumValueDefinition> enum_values;
  std::vector<InputValueDefinition> input_fields;
  std::vector<const Directive*> directives;
  // Declared by a built-in source (the prelude).
  bool built_in = false;
  std::string_view source_name;
  Position position;

  const FieldDefinition* FindField(std::string_view field_name) const;
  const EnumValueDefinition* FindEnumValue(std::string_view value_name) const;
  const InputValueDefinition* FindInputField(std::string_view field_name) const;

  // Scalar or enum.
  bool IsLeaf() const { return kind == TypeKind::kScalar || kind == TypeKind::kEnum; }
  // Object, interface or union.
  bool IsComposite() const {
    return kind == TypeKind::kObject || kind == TypeKind::kInterface || kind == TypeKind::kUnion;
  }
  // Interface or union.
  bool IsAbstract() const { return kind == TypeKind::kInterface || kind == TypeKind::kUnion; }
  // Scalar, enum or input object: may be the type of an argument or variable.
  bool IsInputType() const { return IsLeaf() || kind == TypeKind::kInputObject; }
  // Anything but an input object: may be the type of a field.
  bool IsOutputType() const { return kind != TypeKind::kInputObject; }
};

struct DirectiveDefinition {
  std::string_view name;
  std::string_view description;
  std::vector<InputValueDefinition> arguments;
  std::vector<DirectiveLocation> locations;
  bool repeatable = false;
  bool built_in = false;
  std::string_view source_name;
  Position position;

  const InputValueDefinition* FindArgument(std::string_view argument_name) const;
  bool AllowsLocation(DirectiveLocation location) const;
};

// A loaded schema: the type table, the directive table, the root types, the
// possible types of each abstract type and the schema description.
class Schema {
 public:
  Schema();
  ~Schema();
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  // Types in declaration order (the prelude's first).
  const std::vector<const TypeDefinition*>& Types() const { return type_list_; }
  const TypeDefinition* FindType(std::string_view name) const;
  // The definition of a type reference's named type, or null.
  const TypeDefinition* FindNamedType(const TypeRef& type) const {
    return FindType(type.NamedType());
  }

  // Directives in declaration order.
  const std::vector<const DirectiveDefinition*>& Directives() const { return directive_list_; }
  const DirectiveDefinition* FindDirective(std::string_view name) const;

  // Root types; null when the schema has none of that kind.
  const TypeDefinition* QueryType() const { return query_type_; }
  const TypeDefinition* MutationType() const { return mutation_type_; }
  const TypeDefinition* SubscriptionType() const { return subscription_type_; }
  const TypeDefinition* RootType(OperationType operation) const;

  // The object types an interface or union stands for: a union's members in
  // declaration order, an interface's implementing object types in type
  // declaration order; empty for any other type.
  std::span<const TypeDefinition* const> PossibleTypes(const TypeDefinition& type) const;
  // Whether object may stand where abstract is expected: a member of its
  // possible types, or abstract itself when it is an object type.
  bool IsPossibleType(const TypeDefinition& abstract, const TypeDefinition& object) const;

  // Empty unless a schema definition carries a description.
  std::string_view Description() const { return description_; }

 private:
  friend class SchemaBuilder;

  // Source texts and the syntax nodes made from them.
  std::vector<std::unique_ptr<std::string>> texts_;
  support::Arena arena_;
  std::vector<std::unique_ptr<TypeDefinition>> types_;
  std::vector<const TypeDefinition*> type_list_;
  std::unordered_map<std::string_view, const TypeDefinition*> type_index_;
  std::vector<std::unique_ptr<DirectiveDefinition>> directives_;
  std::vector<const DirectiveDefinition*> directive_list_;
  std::unordered_map<std::string_view, const DirectiveDefinition*> directive_index_;
  const TypeDefinition* query_type_ = nullptr;
  const TypeDefinition* mutation_type_ = nullptr;
  const TypeDefinition* subscription_type_ = nullptr;
  std::unordered_map<std::string_view, std::vector<const TypeDefinition*>> possible_types_;
  std::string_view description_;
};

}  // namespace orv::gql
