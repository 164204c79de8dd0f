/*
 * Reports a fragment definition whose name an earlier one in the document already took.
 */
#include <fmt/format.h>

#include <unordered_set>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// Each fragment definition arrives as its own event, so the names seen must live in state that
// outlasts a single call.
struct State {
  explicit State(const RuleRun& rule) : reporter(rule.reporter) {}

  Reporter reporter;
  std::unordered_set<std::string_view> seen;
};

}  // namespace

extern const Rule kUniqueFragmentNames =
    MakeRule<State>("UniqueFragmentNames", [](State& state, const FragmentDefinitionEvent& event) {
      if (state.seen.insert(event.fragment.name).second) {
        return;
      }
      state.reporter.Report(fmt::format(messages::kDuplicateFragment, event.fragment.name),
                            event.fragment.position);
    });

}  // namespace orv::gql::validation::rules
