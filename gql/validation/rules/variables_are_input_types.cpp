/*
 * Reports variables declared with a type that cannot serve as input, such as an object type.
 */
#include <fmt/format.h>

#include "gql/language/text.h"
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kVariablesAreInputTypes =
    MakeRule("VariablesAreInputTypes", [](const RuleRun& rule, const OperationEvent& event) {
      for (const VariableDefinition* variable : event.operation.variables) {
        const TypeDefinition* type = rule.context.GetSchema().FindNamedType(*variable->type);
        // A type name the schema does not know gives null and is passed over here. For [User] the
        // lookup uses User, while the message shows the full type.
        if (type == nullptr || type->IsInputType()) {
          continue;
        }
        rule.reporter.Report(
            fmt::format(messages::kNonInputVariable, variable->name, TypeText(*variable->type)),
            variable->position);
      }
    });

}  // namespace orv::gql::validation::rules
