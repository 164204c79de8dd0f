/*
 * Reports argument names used more than once on a field or directive; both handlers pass their
 * argument list to CheckArguments, which does the counting.
 */
#include <fmt/format.h>

#include <unordered_map>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// Reports the second argument of each name; a third is not reported again.
void CheckArguments(const Reporter& reporter, NodeList<Argument> arguments) {
  if (arguments.size() < 2) {
    return;
  }
  std::unordered_map<std::string_view, int> seen;
  for (const Argument* argument : arguments) {
    // A new name starts at zero, so for a, b, a, a the counts are 1, 1, 2, 3 and only the third
    // argument is reported.
    if (++seen[argument->name] != 2) {
      continue;
    }
    reporter.Report(fmt::format(messages::kDuplicateArgument, argument->name), argument->position);
  }
}

}  // namespace

extern const Rule kUniqueArgumentNames = MakeRule(
    "UniqueArgumentNames",
    [](const RuleRun& rule, const FieldEvent& event) {
      CheckArguments(rule.reporter, event.field.arguments);
    },
    [](const RuleRun& rule, const DirectiveEvent& event) {
      CheckArguments(rule.reporter, event.directive.arguments);
    });

}  // namespace orv::gql::validation::rules
