/*
 * Reports type names the schema does not know, in variable definitions, inline fragment conditions
 * and fragment definition conditions. Variables and fragment definitions arrive with their type
 * already looked up, null meaning unknown, while inline fragments are looked up here. Only
 * fragment definitions get a suggestion of similar names.
 */
#include <fmt/format.h>

#include <vector>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kKnownTypeNames = MakeRule(
    "KnownTypeNames",
    [](const RuleRun& rule, const VariableDefinitionEvent& event) {
      if (event.type != nullptr) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kUnknownType, event.variable.type->NamedType()),
                           event.variable.position);
    },
    [](const RuleRun& rule, const InlineFragmentEvent& event) {
      std::string_view condition = event.fragment.type_condition;
      // An empty condition means none was written, which is not an unknown type.
      if (condition.empty() || rule.context.GetSchema().FindType(condition) != nullptr) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kUnknownType, condition), event.fragment.position);
    },
    [](const RuleRun& rule, const FragmentDefinitionEvent& event) {
      if (event.type != nullptr) {
        return;
      }
      std::string_view condition = event.fragment.type_condition;
      // The candidates are the schema's types in declaration order.
      std::vector<std::string_view> names;
      // The list is built only after the lookup has failed, so valid fragments do not pay for a
      // pass over the schema.
      for (const TypeDefinition* type : rule.context.GetSchema().Types()) {
        names.push_back(type->name);
      }
      rule.reporter.Report(fmt::format(messages::kUnknownType, condition),
                           Suggest(messages::kDidYouMean, condition, names),
                           event.fragment.position);
    });

}  // namespace orv::gql::validation::rules
