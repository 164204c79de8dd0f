/*
 * Reports fragments whose type condition names a type that exists but is not composite. Inline
 * fragments look their condition up in the schema, while fragment definitions arrive with the type
 * already resolved.
 */
#include <fmt/format.h>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kFragmentsOnCompositeTypes = MakeRule(
    "FragmentsOnCompositeTypes",
    [](const RuleRun& rule, const InlineFragmentEvent& event) {
      // An inline fragment may leave out its condition, and then there is no type to check.
      if (event.fragment.type_condition.empty()) {
        return;
      }
      const TypeDefinition* type = rule.context.GetSchema().FindType(event.fragment.type_condition);
      // An unknown type is left to the KnownTypeNames rule, so one mistake is not reported twice.
      if (type == nullptr || type->IsComposite()) {
        return;
      }
      rule.reporter.Report(
          fmt::format(messages::kInlineFragmentOnNonComposite, event.fragment.type_condition),
          event.fragment.position);
    },
    [](const RuleRun& rule, const FragmentDefinitionEvent& event) {
      if (event.type == nullptr || event.type->IsComposite()) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kFragmentOnNonComposite, event.fragment.name,
                                       event.fragment.type_condition),
                           event.fragment.position);
    });

}  // namespace orv::gql::validation::rules
