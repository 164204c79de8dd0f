/*
 * Reports an input object literal that gives the same field name more than once, as in {a: 1, a:
 * 2}.
 */
#include <fmt/format.h>

#include <unordered_set>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {

extern const Rule kUniqueInputFieldNames =
    MakeRule("UniqueInputFieldNames", [](const RuleRun& rule, const ValueEvent& event) {
      if (event.value.kind != ValueKind::kObject || event.value.fields.size() < 2) {
        return;
      }
      // A fresh set for each object: a nested object raises its own event, so {a: {a: 1}} is no
      // duplicate.
      std::unordered_set<std::string_view> seen;
      for (const ObjectField* field : event.value.fields) {
        if (seen.insert(field->name).second) {
          continue;
        }
        rule.reporter.Report(fmt::format(messages::kDuplicateInputField, field->name),
                             field->position);
      }
    });

}  // namespace orv::gql::validation::rules
