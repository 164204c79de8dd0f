/*
 * Reports directives that have no definition, and defined ones used at a location their definition
 * does not allow. State lives across events, so a directive met again on a later walk can be
 * recognised.
 */
#include <fmt/format.h>

#include <set>
#include <string>
#include <tuple>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

struct State {
  explicit State(const RuleRun& rule) : reporter(rule.reporter) {}

  Reporter reporter;
  // Directive occurrences already refused for their location: a fragment is
  // walked several times, but each misplaced directive is reported once.
  std::set<std::tuple<std::string_view, uint32_t, uint32_t>> misplaced;
};

}  // namespace

extern const Rule kKnownDirectives =
    MakeRule<State>("KnownDirectives", [](State& state, const DirectiveEvent& event) {
      const Directive& directive = event.directive;
      if (event.definition == nullptr) {
        state.reporter.Report(fmt::format(messages::kUnknownDirective, directive.name),
                              directive.position);
        return;
      }
      if (event.definition->AllowsLocation(event.location)) {
        return;
      }
      if (!state.misplaced
               .emplace(directive.name, directive.position.line, directive.position.column)
               .second) {
        return;
      }
      state.reporter.Report(fmt::format(messages::kMisplacedDirective, directive.name,
                                        DirectiveLocationName(event.location)),
                            directive.position);
    });

}  // namespace orv::gql::validation::rules
