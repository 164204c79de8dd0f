/*
 * Reports an operation whose name an earlier operation in the document already took.
 */
#include <fmt/format.h>

#include <unordered_set>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

struct State {
  explicit State(const RuleRun& rule) : reporter(rule.reporter) {}

  Reporter reporter;
  std::unordered_set<std::string_view> seen;
};

}  // namespace

extern const Rule kUniqueOperationNames =
    MakeRule<State>("UniqueOperationNames", [](State& state, const OperationEvent& event) {
      // The empty test must come first: it keeps nameless operations out of the set, so two of
      // them are not reported here as duplicates.
      if (event.operation.name.empty() || state.seen.insert(event.operation.name).second) {
        return;
      }
      state.reporter.Report(fmt::format(messages::kDuplicateOperation, event.operation.name),
                            event.operation.position);
    });

}  // namespace orv::gql::validation::rules
