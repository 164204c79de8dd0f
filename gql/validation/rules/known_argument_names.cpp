/*
 * Reports arguments that the definition of their field or directive does not declare, suggesting
 * from the declared names. Both handlers work alike, but a field's message also names its parent
 * type.
 */
#include <fmt/format.h>

#include <vector>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// Collects the declared names in order; the views do not own their text, so the definitions must
// outlive them.
std::vector<std::string_view> ArgumentNames(const std::vector<InputValueDefinition>& arguments) {
  std::vector<std::string_view> names;
  names.reserve(arguments.size());
  for (const InputValueDefinition& argument : arguments) {
    names.push_back(argument.name);
  }
  return names;
}

}  // namespace

extern const Rule kKnownArgumentNames = MakeRule(
    "KnownArgumentNames",
    [](const RuleRun& rule, const FieldEvent& event) {
      // An undefined field has no argument list to compare with, and the message needs the
      // parent's name.
      if (event.definition == nullptr || event.parent == nullptr) {
        return;
      }
      for (const Argument* argument : event.field.arguments) {
        if (event.definition->FindArgument(argument->name) != nullptr) {
          continue;
        }
        // The position is the field's, so two unknown arguments on one field give two reports at
        // the same place.
        rule.reporter.Report(fmt::format(messages::kUnknownFieldArgument, argument->name,
                                         event.parent->name, event.field.name),
                             Suggest(messages::kDidYouMean, argument->name,
                                     ArgumentNames(event.definition->arguments)),
                             event.field.position);
      }
    },
    [](const RuleRun& rule, const DirectiveEvent& event) {
      // Unknown directives are reported by KnownDirectives instead.
      if (event.definition == nullptr) {
        return;
      }
      for (const Argument* argument : event.directive.arguments) {
        if (event.definition->FindArgument(argument->name) != nullptr) {
          continue;
        }
        rule.reporter.Report(
            fmt::format(messages::kUnknownDirectiveArgument, argument->name, event.directive.name),
            Suggest(messages::kDidYouMean, argument->name,
                    ArgumentNames(event.definition->arguments)),
            event.directive.position);
      }
    });

}  // namespace orv::gql::validation::rules
