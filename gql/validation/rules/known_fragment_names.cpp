#include <fmt/format.h>

#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupKnownFragmentNames(RuleSetup& setup) {
  setup.On([](const RuleRun& rule, const FragmentSpreadEvent& event) {
    if (event.fragment != nullptr) {
      return;
    }
    rule.reporter.Report(fmt::format(messages::kUnknownFragment, event.spread.name),
                         event.spread.position);
  });
}

}  // namespace orv::gql::validation::rules
