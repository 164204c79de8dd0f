#include <fmt/format.h>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

// Reports each variable an operation defines but does not use, at the variable's own position. The
// context's record of used variables must already cover the whole operation when this event
// arrives, or used variables would be reported.
extern const Rule kNoUnusedVariables =
    MakeRule("NoUnusedVariables", [](const RuleRun& rule, const OperationEvent& event) {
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

}  // namespace orv::gql::validation::rules
