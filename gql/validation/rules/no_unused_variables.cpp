#include <fmt/format.h>

#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupNoUnusedVariables(RuleSetup& setup) {
  setup.On([](const RuleRun& rule, const OperationEvent& event) {
    const OperationDefinition& operation = event.operation;
    for (const VariableDefinition* variable : operation.variables) {
      if (rule.context.IsUsed(*variable)) {
        continue;
      }
      rule.reporter.Report(
          operation.name.empty()
              ? fmt::format(messages::kUnusedVariable, variable->name)
              : fmt::format(messages::kUnusedVariableInOperation, variable->name, operation.name),
          variable->position);
    }
  });
}

}  // namespace orv::gql::validation::rules
