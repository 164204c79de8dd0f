/*
 * Reports a field selected on a known parent type that has no definition for it, and attaches a
 * suggestion. An abstract parent is first tried with types that could go in an inline fragment,
 * gathered and ranked from the schema. If that yields nothing, an object or interface parent falls
 * back to its own field names, compared with the one written.
 */
#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

// For an abstract parent: the object types that have the field, and the
// interfaces of those that have it too, the interfaces most implemented
// among them first, then by name.
std::vector<std::string_view> InlineFragmentSuggestions(const Schema& schema,
                                                        const TypeDefinition& parent,
                                                        std::string_view field_name) {
  struct Candidate {
    std::string_view name;
    size_t count;
  };
  std::vector<const TypeDefinition*> objects;
  for (const TypeDefinition* possible : schema.PossibleTypes(parent)) {
    if (possible->FindField(field_name) != nullptr) {
      objects.push_back(possible);
    }
  }
  // No possible type has the field, so there is nothing to narrow to; the empty result is what
  // lets the caller fall back to field names.
  if (objects.empty()) {
    return {};
  }
  std::vector<Candidate> candidates;
  candidates.reserve(objects.size());
  // Object types start at a count of 0 and keep it, because only interfaces are counted below.
  for (const TypeDefinition* object : objects) {
    candidates.push_back({object->name, 0});
  }
  for (const TypeDefinition* object : objects) {
    for (std::string_view interface_name : object->interfaces) {
      const TypeDefinition* interface = schema.FindType(interface_name);
      if (interface == nullptr || interface->FindField(field_name) == nullptr) {
        continue;
      }
      auto known = std::find_if(candidates.begin(), candidates.end(),
                                [&](const Candidate& c) { return c.name == interface_name; });
      // Several objects can share an interface; it is added once so that it is neither suggested
      // nor counted twice.
      if (known == candidates.end()) {
        candidates.push_back({interface_name, 0});
      }
    }
  }
  for (Candidate& candidate : candidates) {
    const TypeDefinition* type = schema.FindType(candidate.name);
    if (type == nullptr || type->kind != TypeKind::kInterface) {
      continue;
    }
    for (const TypeDefinition* object : objects) {
      if (std::find(object->interfaces.begin(), object->interfaces.end(), candidate.name) !=
          object->interfaces.end()) {
        ++candidate.count;
      }
    }
  }
  // If Dog and Cat have the field and both implement Pet, which has it too, while only Dog
  // implements such a Canine, the counts are Pet 2, Canine 1, Cat 0, Dog 0, and that is the order
  // returned.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.count != b.count) {
                       return a.count > b.count;
                     }
                     return a.name < b.name;
                   });
  std::vector<std::string_view> names;
  names.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    names.push_back(candidate.name);
  }
  return names;
}

}  // namespace

extern const Rule kFieldsOnCorrectType =
    MakeRule("FieldsOnCorrectType", [](const RuleRun& rule, const FieldEvent& event) {
      // Without a parent type there is nothing to check the field against.
      if (event.parent == nullptr || event.definition != nullptr) {
        return;
      }
      const TypeDefinition& parent = *event.parent;
      std::string message = fmt::format(messages::kCannotQueryField, event.field.name, parent.name);
      Suggestion suggestion;
      if (parent.IsAbstract()) {
        suggestion = Suggestion{
            messages::kDidYouMeanInlineFragment,
            InlineFragmentSuggestions(rule.context.GetSchema(), parent, event.field.name)};
      }
      // A union parent stops here, since it has no fields of its own to offer.
      if (suggestion.Empty() &&
          (parent.kind == TypeKind::kObject || parent.kind == TypeKind::kInterface)) {
        std::vector<std::string_view> names;
        names.reserve(parent.fields.size());
        for (const FieldDefinition& field : parent.fields) {
          names.push_back(field.name);
        }
        suggestion = Suggest(messages::kDidYouMean, event.field.name, names);
      }
      rule.reporter.Report(std::move(message), suggestion, event.field.position);
    });

}  // namespace orv::gql::validation::rules
