#pragma once

#include <memory_resource>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gql/execution/raw_value.h"
#include "gql/language/ast.h"
#include "gql/typesystem/schema.h"

namespace orv::gql {

// An abort of execution that a validated operation does not cause; callers
// catch it like any other failure.
class ExecutionFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The selection sets merged into one collected field, in document order: the
// first inline, any further ones as a chain.
struct MoreSelections {
  SelectionSet selections;
  const MoreSelections* next = nullptr;
};

// Where a CollectMemo keeps what the selections collect to across
// executions (gql/execution/collect_memo.h).
struct CollectSlot;

struct MergedSelections {
  SelectionSet first;
  const MoreSelections* rest = nullptr;
  // Set when these selections belong to a field kept in a CollectMemo (or are
  // an operation's root selections there); null for fields collected for one
  // execution only.
  CollectSlot* slot = nullptr;

  MergedSelections() = default;
  explicit MergedSelections(SelectionSet selections) : first(selections) {}

  bool Empty() const { return first.empty() && rest == nullptr; }
  template <class F>
  void ForEach(F&& f) const {
    f(first);
    for (const MoreSelections* more = rest; more != nullptr; more = more->next) f(more->selections);
  }
};

// One entry of a collected selection set: the first field node with its name
// and response key (its alias, its arguments and position are those of that
// node), the schema definition of the field (null for __typename and for
// names the type lacks), and the sub-selections of every node merged into it.
struct CollectedField {
  const Field* field = nullptr;
  const FieldDefinition* definition = nullptr;
  MergedSelections selections;
  MoreSelections* last = nullptr;
  // The response key as an answer writes it after a comma, ,"key": (a
  // memo's fields whose key is a GraphQL name, which JSON takes unchanged);
  // empty when the writer has to write and escape the key itself.
  std::string_view key_text;

  std::string_view Name() const { return field->name; }
  std::string_view ResponseKey() const { return field->ResponseName(); }
};

// What field collection reads of the operation.
struct CollectScope {
  const Document* document = nullptr;
  const Variables* variables = nullptr;
};

// Collects the fields of `selections` for an object of type `object` (which
// finds the definitions; may be null) that satisfies the type names
// `satisfies`: fields in document order, merged by name and response key;
// @skip and @include applied; inline fragments and fragment spreads whose
// type condition is satisfied expanded in place, each fragment name at most
// once. The list and its chains live in `memory`, which should be an arena
// (nothing is given back). Throws ExecutionFailure when a directive's
// "if" is missing or not a boolean, or a spread names an unknown fragment.
// When `read_variables` is given, it tells whether the outcome depended on
// the variables (a directive's "if" was a variable); if not, the same
// document collects the same way in every execution.
std::span<const CollectedField> CollectFields(const CollectScope& scope,
                                              const MergedSelections& selections,
                                              std::span<const std::string_view> satisfies,
                                              const TypeDefinition* object,
                                              std::pmr::memory_resource* memory,
                                              bool* read_variables = nullptr);

// Whether @skip and @include let a node with these directives through.
// Throws ExecutionFailure like CollectFields.
bool ShouldInclude(NodeList<Directive> directives, const Variables* variables);

}  // namespace orv::gql
