/*
 * Reports a fragment spread that comes without a fragment definition, placing the error at the
 * spread and naming the fragment it asked for.
 */
#include <fmt/format.h>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kKnownFragmentNames =
    MakeRule("KnownFragmentNames", [](const RuleRun& rule, const FragmentSpreadEvent& event) {
      if (event.fragment != nullptr) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kUnknownFragment, event.spread.name),
                           event.spread.position);
    });

}  // namespace orv::gql::validation::rules
