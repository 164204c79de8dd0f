#include <fmt/format.h>

#include <unordered_set>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

struct State {
  explicit State(const RuleRun& rule) : context(rule.context), reporter(rule.reporter) {}

  const Context& context;
  Reporter reporter;
  // Names of fragments spread while an operation was walked; every operation
  // is walked before the first fragment definition is announced.
  std::unordered_set<std::string_view> reached;
};

}  // namespace

extern const Rule kNoUnusedFragments = MakeRule<State>(
    "NoUnusedFragments",
    [](State& state, const FragmentSpreadEvent& event) {
      if (state.context.CurrentOperation() != nullptr) {
        state.reached.insert(event.spread.name);
      }
    },
    [](State& state, const FragmentDefinitionEvent& event) {
      if (state.reached.contains(event.fragment.name)) {
        return;
      }
      state.reporter.Report(fmt::format(messages::kUnusedFragment, event.fragment.name),
                            event.fragment.position);
    });

}  // namespace orv::gql::validation::rules
