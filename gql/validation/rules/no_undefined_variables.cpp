/*
 * Reports variables used as values inside an operation that does not define them, naming the
 * operation when it has a name. Outside an operation nothing is checked, since it is the operation
 * that defines the variables.
 */
#include <fmt/format.h>

#include "gql/language/text.h"
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kNoUndefinedVariables =
    MakeRule("NoUndefinedVariables", [](const RuleRun& rule, const ValueEvent& event) {
      const OperationDefinition* operation = rule.context.CurrentOperation();
      if (operation == nullptr || event.value.kind != ValueKind::kVariable ||
          event.variable != nullptr) {
        return;
      }
      std::string text = ValueText(event.value);
      rule.reporter.Report(
          operation->name.empty()
              ? fmt::format(messages::kUndefinedVariable, text)
              : fmt::format(messages::kUndefinedVariableInOperation, text, operation->name),
          event.value.position);
    });

}  // namespace orv::gql::validation::rules
