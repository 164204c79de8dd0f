#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupLoneAnonymousOperation(RuleSetup& setup) {
  setup.On([](const RuleRun& rule, const OperationEvent& event) {
    if (!event.operation.name.empty() || rule.context.GetDocument().Operations().size() < 2) {
      return;
    }
    rule.reporter.Report(std::string(messages::kAnonymousOperationNotAlone),
                         event.operation.position);
  });
}

}  // namespace orv::gql::validation::rules
