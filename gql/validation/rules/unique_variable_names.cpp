/*
 * Reports a variable name that one operation declares more than once.
 */
#include <fmt/format.h>

#include <unordered_map>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kUniqueVariableNames =
    MakeRule("UniqueVariableNames", [](const RuleRun& rule, const OperationEvent& event) {
      if (event.operation.variables.size() < 2) {
        return;
      }
      std::unordered_map<std::string_view, int> seen;
      for (const VariableDefinition* variable : event.operation.variables) {
        // True for every count but 2, so a name gives one report, at its second declaration: $a
        // declared three times counts 1, 2, 3 and is reported once.
        if (++seen[variable->name] != 2) {
          continue;
        }
        rule.reporter.Report(fmt::format(messages::kDuplicateVariable, variable->name),
                             variable->position);
      }
    });

}  // namespace orv::gql::validation::rules
