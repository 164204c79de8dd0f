#include <fmt/format.h>

#include <vector>

#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupKnownTypeNames(RuleSetup& setup) {
  setup.observers.variable_definition.push_back(
      [reporter = setup.reporter](const VariableDefinitionEvent& event) {
        if (event.type != nullptr) {
          return;
        }
        reporter.Report(fmt::format(messages::kUnknownType, event.variable.type->NamedType()),
                        event.variable.position);
      });
  setup.observers.inline_fragment.push_back(
      [&context = setup.context, reporter = setup.reporter](const InlineFragmentEvent& event) {
        std::string_view condition = event.fragment.type_condition;
        if (condition.empty() || context.GetSchema().FindType(condition) != nullptr) {
          return;
        }
        reporter.Report(fmt::format(messages::kUnknownType, condition), event.fragment.position);
      });
  setup.observers.fragment_definition.push_back(
      [&context = setup.context, reporter = setup.reporter](const FragmentDefinitionEvent& event) {
        if (event.type != nullptr) {
          return;
        }
        std::string_view condition = event.fragment.type_condition;
        // The candidates are the schema's types in declaration order.
        std::vector<std::string_view> names;
        for (const TypeDefinition* type : context.GetSchema().Types()) {
          names.push_back(type->name);
        }
        reporter.Report(fmt::format(messages::kUnknownType, condition),
                        Suggest(messages::kDidYouMean, condition, names), event.fragment.position);
      });
}

}  // namespace orv::gql::validation::rules
