#include "gql/execution/collect.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <fmt/format.h>
#include <boost/container/small_vector.hpp>
#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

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

// Up to this many entries a linear search is the cheaper lookup (a typical
// selection set has a handful of fields and visits a fragment or two); past
// it, lookups go through a hash index, so that a selection set of n keys is
// collected in time linear in n.
constexpr size_t kLinearLookups = 16;

// A collected field's merge key: its response key and its name.
struct FieldKey {
  std::string_view response_key;
  std::string_view name;

  bool operator==(const FieldKey&) const = default;
};

struct FieldKeyHash {
  size_t operator()(const FieldKey& key) const {
    size_t seed = boost::hash<std::string_view>()(key.response_key);
    boost::hash_combine(seed, key.name);
    return seed;
  }
};

// The hash indexes of a selection set that outgrew its linear lists: of
// fields by key and of the visited fragment names, each made on first use.
struct Indexes {
  boost::unordered_flat_map<FieldKey, uint32_t, FieldKeyHash> fields;
  boost::unordered_flat_set<std::string_view, boost::hash<std::string_view>> fragments;
};

// The indexed lookups stay out of line: the typical selection set never
// needs them and must not pay for their code.

// The entry of `fields` with `key` (fields has more than kLinearLookups
// entries), or null when there is none: then the key is noted as that of the
// entry the caller adds next.
[[gnu::noinline]] CollectedField* FindIndexed(std::unique_ptr<Indexes>& indexes,
                                              std::span<CollectedField> fields,
                                              const FieldKey& key) {
  if (indexes == nullptr) indexes = std::make_unique<Indexes>();
  if (indexes->fields.empty()) {
    indexes->fields.reserve(fields.size() * 2);
    for (size_t i = 0; i < fields.size(); ++i) {
      indexes->fields.emplace(FieldKey{fields[i].ResponseKey(), fields[i].Name()},
                              static_cast<uint32_t>(i));
    }
  }
  auto [found, added] = indexes->fields.try_emplace(key, static_cast<uint32_t>(fields.size()));
  return added ? nullptr : &fields[found->second];
}

// Notes `name` as visited once `visited` holds more than kLinearLookups
// names (which it keeps from then on); false when it was visited before.
[[gnu::noinline]] bool VisitIndexed(std::unique_ptr<Indexes>& indexes,
                                    std::span<const std::string_view> visited,
                                    std::string_view name) {
  if (indexes == nullptr) indexes = std::make_unique<Indexes>();
  if (indexes->fragments.empty()) indexes->fragments.insert(visited.begin(), visited.end());
  return indexes->fragments.insert(name).second;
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
  // Made once the linear lists grow past kLinearLookups.
  std::unique_ptr<Indexes> indexes;

  auto add_field = [&](const Field& field) {
    std::string_view key = field.ResponseName();
    CollectedField* existing = nullptr;
    if (fields.size() <= kLinearLookups) {
      for (CollectedField& candidate : fields) {
        if (candidate.field->name == field.name && candidate.ResponseKey() == key) {
          existing = &candidate;
          break;
        }
      }
    } else {
      existing = FindIndexed(indexes, fields, FieldKey{key, field.name});
    }
    if (existing != nullptr) {
      if (!field.selections.empty()) {
        auto* more = static_cast<MoreSelections*>(
            memory->allocate(sizeof(MoreSelections), alignof(MoreSelections)));
        new (more) MoreSelections{field.selections, nullptr};
        if (existing->last == nullptr) {
          existing->selections.rest = more;
        } else {
          existing->last->next = more;
        }
        existing->last = more;
      }
      return;
    }
    CollectedField entry;
    entry.field = &field;
    entry.definition = object != nullptr ? object->FindField(field.name) : nullptr;
    entry.selections = MergedSelections(field.selections);
    fields.push_back(entry);
  };

  // Notes the fragment name as visited; false when it was visited before.
  auto visit = [&](std::string_view name) {
    if (visited.size() > kLinearLookups) return VisitIndexed(indexes, visited, name);
    if (std::find(visited.begin(), visited.end(), name) != visited.end()) return false;
    visited.push_back(name);
    return true;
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
        if (!visit(spread->name)) continue;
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
