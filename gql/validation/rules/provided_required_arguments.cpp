/*
 * Reports arguments that a field or directive must be given but was not. Both handlers walk the
 * arguments of the definition rather than those written in the query, since a missing one can be
 * found only from that side. Required and Provided then decide each argument, and every one that
 * is missing gets a report of its own.
 */
#include <fmt/format.h>

#include <algorithm>

#include "gql/language/text.h"
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

bool Provided(NodeList<Argument> arguments, std::string_view name) {
  // Only the name is compared, so an argument counts as provided whatever value it was given.
  return std::any_of(arguments.begin(), arguments.end(),
                     [&](const Argument* argument) { return argument->name == name; });
}

bool Required(const InputValueDefinition& argument) {
  // For arguments id: ID!, limit: Int! = 10 and tag: String, only id is required: limit has a
  // default to fall back on and tag may be null.
  return argument.type->non_null && argument.default_value == nullptr;
}

}  // namespace

extern const Rule kProvidedRequiredArguments = MakeRule(
    "ProvidedRequiredArguments",
    [](const RuleRun& rule, const FieldEvent& event) {
      if (event.definition == nullptr) {
        return;
      }
      for (const InputValueDefinition& argument : event.definition->arguments) {
        if (!Required(argument) || Provided(event.field.arguments, argument.name)) {
          continue;
        }
        // There is no argument node to point at, so the report takes the position of the field.
        rule.reporter.Report(fmt::format(messages::kMissingFieldArgument, event.field.name,
                                         argument.name, TypeText(*argument.type)),
                             event.field.position);
      }
    },
    [](const RuleRun& rule, const DirectiveEvent& event) {
      if (event.definition == nullptr) {
        return;
      }
      for (const InputValueDefinition& argument : event.definition->arguments) {
        if (!Required(argument) || Provided(event.directive.arguments, argument.name)) {
          continue;
        }
        rule.reporter.Report(fmt::format(messages::kMissingDirectiveArgument, event.directive.name,
                                         argument.name, TypeText(*argument.type)),
                             event.directive.position);
      }
    });

}  // namespace orv::gql::validation::rules
