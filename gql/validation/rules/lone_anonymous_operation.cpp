#include "gql/validation/messages.h"
#include "gql/validation/rules/rules.h"

namespace orv::gql::validation::rules {

void SetupLoneAnonymousOperation(RuleSetup& setup) {
  setup.observers.operation.push_back([&context = setup.context,
                                       reporter = setup.reporter](const OperationEvent& event) {
    if (!event.operation.name.empty() || context.GetDocument().Operations().size() < 2) {
      return;
    }
    reporter.Report(std::string(messages::kAnonymousOperationNotAlone), event.operation.position);
  });
}

}  // namespace orv::gql::validation::rules
