/*
 * Reports a directive name that repeats within one directive list, such as @a @a, unless the
 * schema declares that directive repeatable.
 */
#include <fmt/format.h>

#include <unordered_set>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kUniqueDirectivesPerLocation = MakeRule(
    "UniqueDirectivesPerLocation", [](const RuleRun& rule, const DirectiveListEvent& event) {
      if (event.directives.size() < 2) {
        return;
      }
      std::unordered_set<std::string_view> seen;
      for (const Directive* directive : event.directives) {
        if (seen.insert(directive->name).second) {
          continue;
        }
        // Looked up once a repeat is found; a directive the schema does not know gives null here
        // and counts as not repeatable, so it is reported too.
        const DirectiveDefinition* definition =
            rule.context.GetSchema().FindDirective(directive->name);
        if (definition != nullptr && definition->repeatable) {
          continue;
        }
        rule.reporter.Report(fmt::format(messages::kDuplicateDirective, directive->name),
                             directive->position);
      }
    });

}  // namespace orv::gql::validation::rules
