#include "gql/execution/collect.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <boost/container/small_vector.hpp>

#include "gql/execution/messages.h"

namespace orv::gql {
namespace {

const Directive* FindDirectiveNode(NodeList<Directive> directives, std::string_view name) {
  for (const Directive* directive : directives) {
    if (directive->name == name) return directive;
  }
  return nullptr;
}

bool ResolveIf(const Directive& directive, const Variables* variables, bool& read_variables) {
  const Argument* argument = nullptr;
  for (const Argument* candidate : directive.arguments) {
    if (candidate->name == "if") {
      argument = candidate;
      break;
    }
  }
  if (argument == nullptr || argument->value == nullptr) {
    throw ExecutionFailure(fmt::format(messages::kIfNotDefined, directive.name));
  }
  const Value& value = *argument->value;
  if (value.kind == ValueKind::kBoolean) return value.BooleanValue();
  if (value.kind == ValueKind::kVariable) read_variables = true;
  if (value.kind == ValueKind::kVariable && variables != nullptr) {
    const RawValue* given = variables->Find(value.text);
    if (given != nullptr && given->GetKind() == RawValue::Kind::kBool) return given->AsBool();
  }
  throw ExecutionFailure(fmt::format(messages::kIfNotBoolean, directive.name));
}

bool Satisfies(std::span<const std::string_view> satisfies, std::string_view type_condition) {
  return std::find(satisfies.begin(), satisfies.end(), type_condition) != satisfies.end();
}

bool Include(NodeList<Directive> directives, const Variables* variables, bool& read_variables) {
  if (directives.empty()) return true;
  bool skip = false;
  bool include = true;
  if (const Directive* directive = FindDirectiveNode(directives, "skip")) {
    skip = ResolveIf(*directive, variables, read_variables);
  }
  if (const Directive* directive = FindDirectiveNode(directives, "include")) {
    include = ResolveIf(*directive, variables, read_variables);
  }
  return !skip && include;
}

}  // namespace

bool ShouldInclude(NodeList<Directive> directives, const Variables* variables) {
  bool read_variables = false;
  return Include(directives, variables, read_variables);
}

std::span<const CollectedField> CollectFields(const CollectScope& scope,
                                              const MergedSelections& selections,
                                              std::span<const std::string_view> satisfies,
                                              const TypeDefinition* object,
                                              std::pmr::memory_resource* memory,
                                              bool* read_variables) {
  bool read = false;
  boost::container::small_vector<CollectedField, 8> fields;
  // Fragments nest through spreads without a bound the parser could enforce,
  // so the walk keeps its own stack instead of recursing.
  struct Frame {
    SelectionSet selections;
    size_t next;
  };
  boost::container::small_vector<Frame, 8> stack;
  boost::container::small_vector<std::string_view, 4> visited;

  auto add_field = [&](const Field& field) {
    std::string_view key = field.ResponseName();
    for (CollectedField& existing : fields) {
      if (existing.field->name == field.name && existing.ResponseKey() == key) {
        if (!field.selections.empty()) {
          auto* more = static_cast<MoreSelections*>(
              memory->allocate(sizeof(MoreSelections), alignof(MoreSelections)));
          new (more) MoreSelections{field.selections, nullptr};
          if (existing.last == nullptr) {
            existing.selections.rest = more;
          } else {
            existing.last->next = more;
          }
          existing.last = more;
        }
        return;
      }
    }
    CollectedField entry;
    entry.field = &field;
    entry.definition = object != nullptr ? object->FindField(field.name) : nullptr;
    entry.selections = MergedSelections(field.selections);
    fields.push_back(entry);
  };

  selections.ForEach([&](SelectionSet set) {
    stack.push_back(Frame{set, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.selections.size()) {
        stack.pop_back();
        continue;
      }
      const Selection* selection = top.selections[top.next++];
      if (const auto* field = selection->As<Field>()) {
        if (Include(field->directives, scope.variables, read)) add_field(*field);
      } else if (const auto* inline_fragment = selection->As<InlineFragment>()) {
        if (!Include(inline_fragment->directives, scope.variables, read)) continue;
        if (!inline_fragment->type_condition.empty() &&
            !Satisfies(satisfies, inline_fragment->type_condition)) {
          continue;
        }
        stack.push_back(Frame{inline_fragment->selections, 0});
      } else if (const auto* spread = selection->As<FragmentSpread>()) {
        if (!Include(spread->directives, scope.variables, read)) continue;
        if (std::find(visited.begin(), visited.end(), spread->name) != visited.end()) continue;
        visited.push_back(spread->name);
        const FragmentDefinition* fragment =
            scope.document != nullptr ? scope.document->FindFragment(spread->name) : nullptr;
        if (fragment == nullptr) {
          throw ExecutionFailure(fmt::format(messages::kMissingFragment, spread->name));
        }
        if (!Satisfies(satisfies, fragment->type_condition)) continue;
        stack.push_back(Frame{fragment->selections, 0});
      } else {
        throw ExecutionFailure(
            fmt::format(messages::kUnsupportedSelection, static_cast<int>(selection->kind)));
      }
    }
  });
  if (read_variables != nullptr) *read_variables = read;
  if (fields.empty()) return {};
  auto* result = static_cast<CollectedField*>(
      memory->allocate(sizeof(CollectedField) * fields.size(), alignof(CollectedField)));
  std::uninitialized_copy(fields.begin(), fields.end(), result);
  return {result, fields.size()};
}

}  // namespace orv::gql
