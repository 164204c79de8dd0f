#include <fmt/format.h>

#include <unordered_set>

#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {
namespace {

struct State {
  State(const Context& context, Reporter reporter) : context(context), reporter(reporter) {}

  const Context& context;
  Reporter reporter;
  // Names of fragments spread while an operation was walked; every operation
  // is walked before the first fragment definition is announced.
  std::unordered_set<std::string_view> reached;
};

}  // namespace

void SetupNoUnusedFragments(RuleSetup& setup) {
  State& state = setup.Keep<State>(setup.context, setup.reporter);
  setup.observers.fragment_spread.push_back([&state](const FragmentSpreadEvent& event) {
    if (state.context.CurrentOperation() != nullptr) {
      state.reached.insert(event.spread.name);
    }
  });
  setup.observers.fragment_definition.push_back([&state](const FragmentDefinitionEvent& event) {
    if (state.reached.contains(event.fragment.name)) {
      return;
    }
    state.reporter.Report(fmt::format(messages::kUnusedFragment, event.fragment.name),
                          event.fragment.position);
  });
}

}  // namespace orv::gql::validation::rules
