#include <fmt/format.h>

#include "gql/language/text.h"
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// Whether a variable of type given may stand where expected is required.
// drop_non_null ignores the outermost non-null mark of expected (a variable
// with a default value that is not null). Named types are compared by name,
// and any two list types count as equal there; list types then compare their
// items.
bool Fits(const TypeRef* given, const TypeRef* expected, bool drop_non_null) {
  for (;;) {
    if (given->IsList() != expected->IsList()) {
      return false;
    }
    if (!given->IsList() && given->name != expected->name) {
      return false;
    }
    if (expected->non_null && !drop_non_null && !given->non_null) {
      return false;
    }
    if (!given->IsList()) {
      return true;
    }
    given = given->item;
    expected = expected->item;
    drop_non_null = false;
  }
}

}  // namespace

extern const Rule kVariablesInAllowedPosition =
    MakeRule("VariablesInAllowedPosition", [](const RuleRun& rule, const ValueEvent& event) {
      if (rule.context.CurrentOperation() == nullptr || event.value.kind != ValueKind::kVariable ||
          event.expected == nullptr || event.variable == nullptr) {
        return;
      }
      const VariableDefinition& variable = *event.variable;
      const bool has_default =
          variable.default_value != nullptr && variable.default_value->kind != ValueKind::kNull;
      if (Fits(variable.type, event.expected, has_default && event.expected->non_null)) {
        return;
      }
      rule.reporter.Report(fmt::format(messages::kVariableBadPosition, ValueText(event.value),
                                       TypeText(*variable.type), TypeText(*event.expected)),
                           event.value.position);
    });

}  // namespace orv::gql::validation::rules
