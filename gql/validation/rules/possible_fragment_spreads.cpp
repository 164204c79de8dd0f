/*
 * Reports fragments that can never match anything where they stand. Both handlers, one for inline
 * fragments and one for named spreads, hand the parent type and the fragment's type to
 * NeverApplies, which expands each into object types and looks for a shared one. A single shared
 * object type is enough for the fragment to pass.
 */
#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// An object type stands only for itself; an abstract type for the object
// types the schema lists for it.
std::span<const TypeDefinition* const> PossibleTypes(const Schema& schema,
                                                     const TypeDefinition* const& type) {
  // The parameter is a reference to the caller's pointer because the span returned here points at
  // that very variable. Taken by value, the span would outlive what it refers to.
  if (type->kind == TypeKind::kObject) {
    return {&type, 1};
  }
  return schema.PossibleTypes(*type);
}

// Whether a fragment on fragment_type can never apply within parent; false
// when either is unknown or not composite.
bool NeverApplies(const Schema& schema, const TypeDefinition* parent,
                  const TypeDefinition* fragment_type) {
  if (parent == nullptr || !parent->IsComposite()) {
    return false;
  }
  if (fragment_type == nullptr || !fragment_type->IsComposite()) {
    return false;
  }
  // Matching is by address, not by name. With a parent of {Dog, Cat} and a fragment of {Cat,
  // Fish}, Cat is found and the result is false; {Dog} against {Cat} gives true, as does an empty
  // list on either side.
  auto parent_types = PossibleTypes(schema, parent);
  for (const TypeDefinition* possible : PossibleTypes(schema, fragment_type)) {
    if (std::find(parent_types.begin(), parent_types.end(), possible) != parent_types.end()) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern const Rule kPossibleFragmentSpreads = MakeRule(
    "PossibleFragmentSpreads",
    [](const RuleRun& rule, const InlineFragmentEvent& event) {
      if (event.fragment.type_condition.empty()) {
        return;
      }
      // Past this check event.parent is known to be non-null, which the report relies on when it
      // reads the parent's name.
      if (!NeverApplies(rule.context.GetSchema(), event.parent, event.child)) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kImpossibleInlineFragment, event.parent->name,
                                       event.fragment.type_condition),
                           event.fragment.position);
    },
    [](const RuleRun& rule, const FragmentSpreadEvent& event) {
      if (event.fragment == nullptr) {
        return;
      }
      if (!NeverApplies(rule.context.GetSchema(), event.parent, event.child)) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kImpossibleFragmentSpread, event.spread.name,
                                       event.parent->name, event.fragment->type_condition),
                           event.spread.position);
    });

}  // namespace orv::gql::validation::rules
