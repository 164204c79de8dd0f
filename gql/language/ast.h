#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "gql/language/position.h"
#include "support/arena.h"

// The syntax tree of GraphQL documents. Nodes live in the arena of the
// Document that made them and are never changed after parsing, so a document
// may be read by any number of threads at once. Names and literal texts are
// views into the document's own copy of its source (or into its arena).
// Lists are spans of node pointers; an absent list is an empty span.
namespace orv::gql {

struct Value;
struct Directive;

template <class T>
using NodeList = std::span<const T* const>;

// A type reference: a named type (item null) or a list type (item set),
// either one possibly non-null. Located at its first token.
struct TypeRef {
  std::string_view name;
  const TypeRef* item = nullptr;
  bool non_null = false;
  Position position;

  bool IsList() const { return item != nullptr; }
  // The innermost type name: "Human" for [Human!]!.
  std::string_view NamedType() const;
};

enum class ValueKind : uint8_t {
  kVariable,
  kInt,
  kFloat,
  kString,
  kBlockString,
  kBoolean,
  kNull,
  kEnum,
  kList,
  kObject,
};

// A field of an object value; located at its name.
struct ObjectField {
  std::string_view name;
  Position position;
  const Value* value = nullptr;
};

// An input value as written. text holds a variable's name (without "$"), the
// literal text of an Int, Float, Boolean ("true"/"false"), Null ("null") or
// enum value, and the decoded content of a String or BlockString. Located at
// its first token (a variable at "$", a list at "[", an object at "{").
struct Value {
  ValueKind kind = ValueKind::kNull;
  Position position;
  std::string_view text;
  NodeList<Value> items;         // kList
  NodeList<ObjectField> fields;  // kObject

  bool IsString() const { return kind == ValueKind::kString || kind == ValueKind::kBlockString; }
  // For kBoolean.
  bool BooleanValue() const { return text == "true"; }
};

// name: value in a field or directive; located at its name.
struct Argument {
  std::string_view name;
  Position position;
  const Value* value = nullptr;
};

// @name(arguments); located at its name, not at "@".
struct Directive {
  std::string_view name;
  Position position;
  NodeList<Argument> arguments;
};

enum class SelectionKind : uint8_t { kField, kFragmentSpread, kInlineFragment };

// The common head of the three selections; As<T>() gives the concrete node.
struct Selection {
  SelectionKind kind;
  Position position;

  template <class T>
  const T* As() const {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
};

using SelectionSet = NodeList<Selection>;

// alias: name(arguments) @directives { selections }; located at its first
// token (the alias when there is one). alias is empty without one.
struct Field : Selection {
  static constexpr SelectionKind kKind = SelectionKind::kField;
  std::string_view alias;
  std::string_view name;
  NodeList<Argument> arguments;
  NodeList<Directive> directives;
  SelectionSet selections;

  std::string_view ResponseName() const { return alias.empty() ? name : alias; }
};

// ...name @directives; located at the fragment's name.
struct FragmentSpread : Selection {
  static constexpr SelectionKind kKind = SelectionKind::kFragmentSpread;
  std::string_view name;
  NodeList<Directive> directives;
};

// ... on Type @directives { selections }; located at the token after "...".
// type_condition is empty when there is none.
struct InlineFragment : Selection {
  static constexpr SelectionKind kKind = SelectionKind::kInlineFragment;
  std::string_view type_condition;
  NodeList<Directive> directives;
  SelectionSet selections;
};

// $name: Type = default @directives; located at "$". default_value is null
// when there is none.
struct VariableDefinition {
  std::string_view name;
  Position position;
  const TypeRef* type = nullptr;
  const Value* default_value = nullptr;
  NodeList<Directive> directives;
};

enum class OperationType : uint8_t { kQuery, kMutation, kSubscription };

// "query", "mutation" or "subscription".
std::string_view OperationTypeName(OperationType type);

enum class DefinitionKind : uint8_t { kOperation, kFragment };

struct Definition {
  DefinitionKind kind;
  Position position;

  template <class T>
  const T* As() const {
    return kind == T::kKind ? static_cast<const T*>(this) : nullptr;
  }
};

// An operation, located at its first token: "{" of the short form, or the
// keyword. name is empty for an anonymous operation; the short form is an
// anonymous query.
struct OperationDefinition : Definition {
  static constexpr DefinitionKind kKind = DefinitionKind::kOperation;
  OperationType operation = OperationType::kQuery;
  std::string_view name;
  NodeList<VariableDefinition> variables;
  NodeList<Directive> directives;
  SelectionSet selections;
  bool short_form = false;
};

// fragment Name on Type @directives { selections }; located at "fragment".
struct FragmentDefinition : Definition {
  static constexpr DefinitionKind kKind = DefinitionKind::kFragment;
  std::string_view name;
  std::string_view type_condition;
  NodeList<Directive> directives;
  SelectionSet selections;
};

struct ParseResult;

// A parsed executable document: owns its source text and the arena of its
// nodes. Immutable once returned by ParseQuery; share it as
// std::shared_ptr<const Document>.
class Document {
 public:
  // An empty document over its own copy of source; ParseQuery fills it.
  explicit Document(std::string_view source);
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::string_view Source() const { return source_; }
  // All definitions in document order, and the two kinds apart, each in
  // document order.
  NodeList<Definition> Definitions() const { return definitions_; }
  NodeList<OperationDefinition> Operations() const { return operations_; }
  NodeList<FragmentDefinition> Fragments() const { return fragments_; }

  // The first fragment of that name, or null.
  const FragmentDefinition* FindFragment(std::string_view name) const;
  // The first operation of that name, or null; an empty name finds the first
  // anonymous operation.
  const OperationDefinition* FindOperation(std::string_view name) const;

 private:
  friend ParseResult ParseQuery(std::string_view source);
  void SetDefinitions(NodeList<Definition> definitions);

  support::Arena arena_;
  std::string_view source_;
  NodeList<Definition> definitions_;
  NodeList<OperationDefinition> operations_;
  NodeList<FragmentDefinition> fragments_;
  // The fragments by name, and of one name in document order; empty when
  // there are few enough fragments for FindFragment to look through them.
  NodeList<FragmentDefinition> fragments_by_name_;
};

}  // namespace orv::gql
