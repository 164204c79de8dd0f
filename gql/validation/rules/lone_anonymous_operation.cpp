/*
 * Reports each unnamed operation in a document that holds two or more operations; a single
 * anonymous operation passes, and two anonymous ones are both reported.
 */
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kLoneAnonymousOperation =
    MakeRule("LoneAnonymousOperation", [](const RuleRun& rule, const OperationEvent& event) {
      if (!event.operation.name.empty() || rule.context.GetDocument().Operations().size() < 2) {
        return;
      }
      rule.reporter.Report(std::string(messages::kAnonymousOperationNotAlone),
                           event.operation.position);
    });

}  // namespace orv::gql::validation::rules
