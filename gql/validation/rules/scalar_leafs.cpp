/*
 * Checks that a field has a selection set exactly when its type calls for one: a leaf type must
 * have none, and other types must have at least one selection.
 */
#include <fmt/format.h>

#include "gql/language/text.h"
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kScalarLeafs =
    MakeRule("ScalarLeafs", [](const RuleRun& rule, const FieldEvent& event) {
      // Without a definition or a resolved type there is nothing to judge the selections against,
      // so the field is passed over.
      if (event.definition == nullptr || event.child == nullptr) {
        return;
      }
      const Field& field = event.field;
      if (event.child->IsLeaf()) {
        if (field.selections.empty()) {
          return;
        }
        rule.reporter.Report(
            fmt::format(messages::kNoSubselectionAllowed, field.name, event.child->name),
            field.position);
        return;
      }
      if (!field.selections.empty()) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kRequiredSubselection, field.name,
                                       TypeText(*event.definition->type), field.name),
                           field.position);
    });

}  // namespace orv::gql::validation::rules
