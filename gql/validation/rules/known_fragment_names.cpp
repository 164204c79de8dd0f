#include <fmt/format.h>

#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupKnownFragmentNames(RuleSetup& setup) {
  setup.observers.fragment_spread.push_back(
      [reporter = setup.reporter](const FragmentSpreadEvent& event) {
        if (event.fragment != nullptr) {
          return;
        }
        reporter.Report(fmt::format(messages::kUnknownFragment, event.spread.name),
                        event.spread.position);
      });
}

}  // namespace orv::gql::validation::rules
