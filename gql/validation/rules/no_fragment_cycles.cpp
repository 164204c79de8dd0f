#include <fmt/format.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// The spreads inside a fragment's selections, not entering other fragments:
// those of one selection set in written order, nested sets taken last pushed
// first.
std::vector<const FragmentSpread*> CollectSpreads(SelectionSet selections) {
  std::vector<const FragmentSpread*> spreads;
  std::vector<SelectionSet> pending{selections};
  while (!pending.empty()) {
    SelectionSet set = pending.back();
    pending.pop_back();
    for (const Selection* selection : set) {
      if (const auto* spread = selection->As<FragmentSpread>()) {
        spreads.push_back(spread);
      } else if (const auto* field = selection->As<Field>()) {
        if (!field->selections.empty()) {
          pending.push_back(field->selections);
        }
      } else if (const auto* inline_fragment = selection->As<InlineFragment>()) {
        if (!inline_fragment->selections.empty()) {
          pending.push_back(inline_fragment->selections);
        }
      }
    }
  }
  return spreads;
}

struct State {
  explicit State(const RuleRun& rule) : context(rule.context), reporter(rule.reporter) {}

  // A depth-first search over the fragments that spreads lead to. Chains of
  // fragments are as long as the document allows, so the search keeps its
  // own stack. A fragment is examined at most once per validation, which
  // keeps the search linear in the number of spreads.
  void Examine(const FragmentDefinition& start) {
    struct Frame {
      std::string_view name;
      std::vector<const FragmentSpread*> spreads;
      size_t next = 0;
      bool on_path = false;  // spreads[next - 1] is on the spread path
    };
    std::vector<Frame> stack;
    auto enter = [&](const FragmentDefinition& fragment) {
      visited.insert(fragment.name);
      std::vector<const FragmentSpread*> spreads = CollectSpreads(fragment.selections);
      if (spreads.empty()) {
        return;
      }
      recorded[fragment.name] = path.size();
      stack.push_back(Frame{fragment.name, std::move(spreads)});
    };
    enter(start);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.on_path) {
        path.pop_back();
        top.on_path = false;
      }
      if (top.next == top.spreads.size()) {
        recorded.erase(top.name);
        stack.pop_back();
        continue;
      }
      const FragmentSpread* spread = top.spreads[top.next++];
      path.push_back(spread);
      top.on_path = true;
      auto cycle = recorded.find(spread->name);
      if (cycle != recorded.end()) {
        ReportCycle(*spread, cycle->second);
        continue;
      }
      const FragmentDefinition* next = context.FindFragment(spread->name);
      if (next != nullptr && !visited.contains(next->name)) {
        enter(*next);
      }
    }
  }

  // The spreads on the path from the cycle's start up to, not including,
  // the spread that closes it.
  void ReportCycle(const FragmentSpread& spread, size_t start) {
    std::string via;
    for (size_t i = start; i + 1 < path.size(); ++i) {
      via += via.empty() ? messages::kFragmentCycleVia : messages::kListSeparator;
      via += '"';
      via += path[i]->name;
      via += '"';
    }
    reporter.Report(fmt::format(messages::kFragmentCycle, spread.name, via), spread.position);
  }

  const Context& context;
  Reporter reporter;
  std::unordered_set<std::string_view> visited;
  std::unordered_map<std::string_view, size_t> recorded;
  std::vector<const FragmentSpread*> path;
};

}  // namespace

extern const Rule kNoFragmentCycles =
    MakeRule<State>("NoFragmentCycles", [](State& state, const FragmentDefinitionEvent& event) {
      if (state.visited.contains(event.fragment.name)) {
        return;
      }
      state.Examine(event.fragment);
    });

}  // namespace orv::gql::validation::rules
