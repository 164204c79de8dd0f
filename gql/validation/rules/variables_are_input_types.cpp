#include <fmt/format.h>

#include "gql/language/text.h"
#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupVariablesAreInputTypes(RuleSetup& setup) {
  setup.On([](const RuleRun& rule, const OperationEvent& event) {
    for (const VariableDefinition* variable : event.operation.variables) {
      const TypeDefinition* type = rule.context.GetSchema().FindNamedType(*variable->type);
      if (type == nullptr || type->IsInputType()) {
        continue;
      }
      rule.reporter.Report(
          fmt::format(messages::kNonInputVariable, variable->name, TypeText(*variable->type)),
          variable->position);
    }
  });
}

}  // namespace orv::gql::validation::rules
