#include <fmt/format.h>

#include <unordered_map>

#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupUniqueVariableNames(RuleSetup& setup) {
  setup.On([](const RuleRun& rule, const OperationEvent& event) {
    if (event.operation.variables.size() < 2) {
      return;
    }
    std::unordered_map<std::string_view, int> seen;
    for (const VariableDefinition* variable : event.operation.variables) {
      if (++seen[variable->name] != 2) {
        continue;
      }
      rule.reporter.Report(fmt::format(messages::kDuplicateVariable, variable->name),
                           variable->position);
    }
  });
}

}  // namespace orv::gql::validation::rules
