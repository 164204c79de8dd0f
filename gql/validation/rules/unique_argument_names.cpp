#include <fmt/format.h>

#include <unordered_map>

#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {
namespace {

// Reports the second argument of each name; a third is not reported again.
void CheckArguments(const Reporter& reporter, NodeList<Argument> arguments) {
  if (arguments.size() < 2) {
    return;
  }
  std::unordered_map<std::string_view, int> seen;
  for (const Argument* argument : arguments) {
    if (++seen[argument->name] != 2) {
      continue;
    }
    reporter.Report(fmt::format(messages::kDuplicateArgument, argument->name), argument->position);
  }
}

}  // namespace

void SetupUniqueArgumentNames(RuleSetup& setup) {
  setup.observers.field.push_back([reporter = setup.reporter](const FieldEvent& event) {
    CheckArguments(reporter, event.field.arguments);
  });
  setup.observers.directive.push_back([reporter = setup.reporter](const DirectiveEvent& event) {
    CheckArguments(reporter, event.directive.arguments);
  });
}

}  // namespace orv::gql::validation::rules
