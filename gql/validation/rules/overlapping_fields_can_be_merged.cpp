#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gql/language/text.h"
#include "gql/validation/field_merge_parts.h"
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

// Two fields that land under one response key must ask for the same thing.
// The comparison order and the shared bookkeeping below decide which
// conflicts are found and in which order, so they follow the rule's
// algorithm step by step. Comparisons follow fragment spreads, which nest
// without bound, so they run on a stack of our own instead of recursing.
namespace orv::gql::validation::rules {
namespace {

// A field with what the walk knows about it.
struct FieldRef {
  const Field* node = nullptr;
  const TypeDefinition* parent = nullptr;
  const FieldDefinition* definition = nullptr;
};

struct FieldGroup {
  std::string_view name;
  std::span<const FieldRef> fields;
};

// The fields of a selection set by response name, in order of first
// appearance, looking into inline fragments but not into spreads; and the
// spreads met on the way, in order, as fragment ids. The fields of all groups
// share one array.
struct FieldMap {
  using allocator_type = std::pmr::polymorphic_allocator<>;

  FieldMap() = default;
  explicit FieldMap(const allocator_type& memory)
      : groups(memory), fields(memory), spreads(memory), index(memory) {}

  std::pmr::vector<FieldGroup> groups;
  std::pmr::vector<FieldRef> fields;
  std::pmr::vector<uint32_t> spreads;
  // Built once the map is large enough for a linear search to cost more.
  std::pmr::unordered_map<std::string_view, uint32_t> index;

  static constexpr size_t kIndexFrom = 16;

  bool Empty() const { return groups.empty() && spreads.empty(); }

  const FieldGroup* Find(std::string_view name) const {
    const uint32_t found = FindIndex(name);
    return found == kNone ? nullptr : &groups[found];
  }

  // While gathering: the group of that name, added when new.
  uint32_t GroupOf(std::string_view name) {
    const uint32_t found = FindIndex(name);
    if (found != kNone) {
      return found;
    }
    groups.push_back(FieldGroup{name, {}});
    const auto added = static_cast<uint32_t>(groups.size() - 1);
    if (!index.empty()) {
      index.emplace(name, added);
    } else if (groups.size() >= kIndexFrom) {
      for (size_t i = 0; i < groups.size(); ++i) {
        index.emplace(groups[i].name, static_cast<uint32_t>(i));
      }
    }
    return added;
  }

  // Lays the gathered fields out group by group, each group in order; next
  // is scratch space.
  void Finish(std::span<const std::pair<uint32_t, FieldRef>> gathered,
              std::pmr::vector<uint32_t>& next) {
    // next[g] counts, then marks where the next field of group g goes; a
    // group's fields end where the next group's begin.
    next.assign(groups.size() + 1, 0);
    for (const auto& [group, field] : gathered) {
      ++next[group + 1];
    }
    for (size_t i = 1; i < next.size(); ++i) {
      next[i] += next[i - 1];
    }
    fields.resize(gathered.size());
    for (const auto& [group, field] : gathered) {
      fields[next[group]++] = field;
    }
    uint32_t start = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
      groups[i].fields = std::span<const FieldRef>(fields).subspan(start, next[i] - start);
      start = next[i];
    }
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t FindIndex(std::string_view name) const {
    if (!index.empty()) {
      auto found = index.find(name);
      return found == index.end() ? kNone : found->second;
    }
    for (size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].name == name) {
        return static_cast<uint32_t>(i);
      }
    }
    return kNone;
  }
};

// Same response names in the same order, holding the same field nodes.
bool SameFields(const FieldMap& a, const FieldMap& b) {
  if (a.groups.size() != b.groups.size()) {
    return false;
  }
  for (size_t i = 0; i < a.groups.size(); ++i) {
    const FieldGroup& ga = a.groups[i];
    const FieldGroup& gb = b.groups[i];
    if (ga.name != gb.name || ga.fields.size() != gb.fields.size()) {
      return false;
    }
    for (size_t j = 0; j < ga.fields.size(); ++j) {
      if (ga.fields[j].node != gb.fields[j].node) {
        return false;
      }
    }
  }
  return true;
}

struct Conflict {
  std::string_view name;
  Position position;
  std::string reason;
  // Indexes into the conflict pool; the reason is empty when there are some.
  std::vector<uint32_t> subs{};
};

constexpr int kToResult = -1;

enum class Step : uint8_t { kWithin, kFields, kFieldMaps, kMapFragment, kFragments };

// One pending comparison. stage and i, j, k keep its place between the
// comparisons it starts. Frames are made in place on the stack and kept
// small: a comparison of two fragments side by side costs little more than
// its frame.
struct Frame {
  Frame(Step step, bool exclusive, int out) : step(step), exclusive(exclusive), out(out) {}

  Step step;
  bool exclusive;
  uint8_t stage = 0;
  // The kFields frame whose sub-conflicts this comparison adds to, or
  // kToResult for a conflict of the within-check.
  int out;
  const FieldMap* a = nullptr;
  const FieldMap* b = nullptr;
  const Field* field_a = nullptr;
  const Field* field_b = nullptr;
  uint32_t fragment_a = 0;
  uint32_t fragment_b = 0;
  uint32_t i = 0;
  uint32_t j = 0;
  uint32_t k = 0;
  const FieldGroup* group_b = nullptr;
  std::vector<uint32_t> subs{};
};

// A few fields of distinct response names, and no fragments: no pair to
// compare. Most selection sets are like this; their field maps are then
// gathered only if a comparison elsewhere needs them. The names are compared
// pair by pair, so larger sets go straight to their field map.
bool NothingWithin(SelectionSet selections) {
  constexpr size_t kQuickUpTo = 16;
  if (selections.size() > kQuickUpTo) {
    return false;
  }
  for (size_t i = 0; i < selections.size(); ++i) {
    const auto* field = selections[i]->As<Field>();
    if (field == nullptr) {
      return false;
    }
    const std::string_view name = field->ResponseName();
    for (size_t j = 0; j < i; ++j) {
      if (static_cast<const Field*>(selections[j])->ResponseName() == name) {
        return false;
      }
    }
  }
  return true;
}

// Its tables live in the validation's memory.
class Merger {
 public:
  explicit Merger(const RuleRun& rule) : Merger(rule, rule.context.Memory()) {}

  // Reports every conflict within one selection set.
  void CheckWithin(SelectionSet selections, const TypeDefinition* parent) {
    const FieldMap& map = Gather(selections, parent);
    if (map.Empty()) {
      return;
    }
    pool_.clear();
    stack_.emplace_back(Step::kWithin, false, kToResult).a = &map;
    Run();
  }

 private:
  Merger(const RuleRun& rule, std::pmr::memory_resource* memory)
      : context_(rule.context),
        schema_(rule.context.GetSchema()),
        reporter_(rule.reporter),
        maps_(memory),
        pending_(memory),
        gathered_(memory),
        next_(memory),
        fragment_ids_(memory),
        fragments_(memory),
        fragment_maps_(memory),
        compared_(memory),
        pairs_(memory),
        stack_(memory) {}

  void Run() {
    while (!stack_.empty()) {
      if (reporter_.Aborted()) {
        stack_.clear();
        return;
      }
      const size_t top = stack_.size() - 1;
      switch (stack_[top].step) {
        case Step::kWithin:
          StepWithin(top);
          break;
        case Step::kFields:
          StepFields(top);
          break;
        case Step::kFieldMaps:
          StepFieldMaps(top);
          break;
        case Step::kMapFragment:
          StepMapFragment(top);
          break;
        case Step::kFragments:
          StepFragments(top);
          break;
      }
    }
  }

  // Compares two fields as far as their own names, arguments and types go.
  // When their sub-selections must be compared too, pushes that comparison
  // and returns true.
  bool StartFields(const FieldRef& a, const FieldRef& b, bool exclusive, int out) {
    if (!reporter_.Spend() || a.parent == nullptr || b.parent == nullptr) {
      return false;
    }
    // Types are unique by name within a schema: other definition, other name.
    exclusive = exclusive || (a.parent != b.parent && a.parent->kind == TypeKind::kObject &&
                              b.parent->kind == TypeKind::kObject && a.definition != nullptr &&
                              b.definition != nullptr);
    std::string reason;
    if (!exclusive) {
      // One definition is found by one name: only fields of other
      // definitions (or of none) need their names compared.
      if ((a.definition == nullptr || a.definition != b.definition) &&
          a.node->name != b.node->name) {
        reason = fmt::format(messages::kDifferentFields, a.node->name, b.node->name);
      } else if (!SameArguments(a.node->arguments, b.node->arguments)) {
        reason = std::string(messages::kDifferingArguments);
      }
    }
    if (reason.empty() && a.definition != nullptr && b.definition != nullptr &&
        a.definition != b.definition && TypesConflict(*a.definition->type, *b.definition->type)) {
      reason = fmt::format(messages::kConflictingTypes, TypeText(*a.definition->type),
                           TypeText(*b.definition->type));
    }
    if (!reason.empty()) {
      AddConflict(out, Conflict{a.node->ResponseName(), b.node->position, std::move(reason), {}});
      return false;
    }
    if (a.node->selections.empty() && b.node->selections.empty()) {
      return false;
    }
    const FieldMap& map_a = Gather(a.node->selections, ChildType(a));
    const FieldMap& map_b = Gather(b.node->selections, ChildType(b));
    if (map_a.Empty() && map_b.Empty()) {
      return false;
    }
    Frame& frame = stack_.emplace_back(Step::kFields, exclusive, out);
    frame.field_a = a.node;
    frame.field_b = b.node;
    frame.a = &map_a;
    frame.b = &map_b;
    const int self = static_cast<int>(stack_.size() - 1);
    PushFieldMaps(&map_a, &map_b, exclusive, self);
    return true;
  }

  // Each Push* and StartFields starts a comparison on top of the stack; the
  // caller's frame reference is invalid afterwards. Each comparison is one
  // step of the validation's work; past the limit the stack empties.
  void PushFieldMaps(const FieldMap* a, const FieldMap* b, bool exclusive, int out) {
    reporter_.Spend();
    Frame& frame = stack_.emplace_back(Step::kFieldMaps, exclusive, out);
    frame.a = a;
    frame.b = b;
  }

  void PushMapFragment(const FieldMap* map, uint32_t fragment, bool exclusive, int out) {
    reporter_.Spend();
    Frame& frame = stack_.emplace_back(Step::kMapFragment, exclusive, out);
    frame.a = map;
    frame.fragment_a = fragment;
  }

  void PushFragments(uint32_t a, uint32_t b, bool exclusive, int out) {
    reporter_.Spend();
    Frame& frame = stack_.emplace_back(Step::kFragments, exclusive, out);
    frame.fragment_a = a;
    frame.fragment_b = b;
  }

  // Conflicts stay in the pool until their within-check ends (a conflict's
  // text is made from its sub-conflicts); their number and the size of their
  // texts count against the validation's limits.
  void AddConflict(int out, Conflict conflict) {
    const ValidationLimits& limits = reporter_.Limits();
    conflict_bytes_ +=
        conflict.name.size() + conflict.reason.size() + messages::kSubfieldsConflictOpen.size() +
        messages::kSubfieldsConflictClose.size() + messages::kSubfieldsConflictJoin.size();
    if (++conflict_count_ > limits.max_conflicts || conflict_bytes_ > limits.max_message_bytes) {
      reporter_.Abort();
      return;
    }
    pool_.push_back(std::move(conflict));
    const auto id = static_cast<uint32_t>(pool_.size() - 1);
    if (out != kToResult) {
      stack_[static_cast<size_t>(out)].subs.push_back(id);
      return;
    }
    // A conflict of the within-check itself is complete, and nothing else
    // reports before the within-check ends: report it at once.
    const Conflict& done = pool_[id];
    reporter_.Report(fmt::format(messages::kFieldsConflict, done.name, ReasonText(id)),
                     done.position);
  }

  // Every pair of fields under one response name, earlier with later; then
  // the map against each spread, and each spread against every later one.
  void StepWithin(size_t top) {
    Frame& frame = stack_[top];
    const FieldMap& map = *frame.a;
    if (frame.stage == 0) {
      while (frame.i < map.groups.size()) {
        const std::span<const FieldRef> fields = map.groups[frame.i].fields;
        if (frame.k == 0) {
          frame.k = frame.j + 1;
        }
        if (frame.k < fields.size()) {
          const size_t k = frame.k++;
          if (StartFields(fields[frame.j], fields[k], false, kToResult) || reporter_.Aborted()) {
            return;
          }
          continue;
        }
        ++frame.j;
        frame.k = 0;
        if (frame.j + 1 >= fields.size()) {
          ++frame.i;
          frame.j = 0;
        }
      }
      ClearComparedFragments();
      frame.stage = 1;
      frame.i = 0;
      frame.j = 0;
    }
    while (frame.i < map.spreads.size()) {
      if (frame.j == 0) {
        frame.j = frame.i + 1;
        PushMapFragment(&map, map.spreads[frame.i], false, kToResult);
        return;
      }
      if (frame.j < map.spreads.size()) {
        const size_t j = frame.j++;
        PushFragments(map.spreads[frame.i], map.spreads[j], false, kToResult);
        return;
      }
      ++frame.i;
      frame.j = 0;
    }
    stack_.pop_back();
  }

  // The sub-selections of two fields, after their field maps: each map
  // against the other field's spreads, then every pair of spreads. The
  // conflicts found become the sub-conflicts of one conflict.
  void StepFields(size_t top) {
    Frame& frame = stack_[top];
    const int self = static_cast<int>(top);
    switch (frame.stage) {
      case 0:
        frame.stage = 1;
        [[fallthrough]];
      case 1:
        if (frame.i < frame.b->spreads.size()) {
          ClearComparedFragments();
          PushMapFragment(frame.a, frame.b->spreads[frame.i++], frame.exclusive, self);
          return;
        }
        frame.stage = 2;
        frame.i = 0;
        [[fallthrough]];
      case 2:
        if (frame.i < frame.a->spreads.size()) {
          ClearComparedFragments();
          PushMapFragment(frame.b, frame.a->spreads[frame.i++], frame.exclusive, self);
          return;
        }
        frame.stage = 3;
        frame.i = 0;
        frame.j = 0;
        [[fallthrough]];
      case 3:
        if (!frame.b->spreads.empty()) {
          while (frame.i < frame.a->spreads.size()) {
            if (frame.j < frame.b->spreads.size()) {
              const size_t j = frame.j++;
              PushFragments(frame.a->spreads[frame.i], frame.b->spreads[j], frame.exclusive, self);
              return;
            }
            ++frame.i;
            frame.j = 0;
          }
        }
        break;
    }
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (done.subs.empty()) {
      return;
    }
    AddConflict(done.out, Conflict{done.field_a->ResponseName(), done.field_b->position,
                                   std::string(), std::move(done.subs)});
  }

  // Each field of a with each field of b under every response name both
  // have, in a's order.
  void StepFieldMaps(size_t top) {
    Frame& frame = stack_[top];
    const FieldMap& a = *frame.a;
    while (frame.i < a.groups.size()) {
      const FieldGroup& group_a = a.groups[frame.i];
      if (frame.j == 0 && frame.k == 0) {
        frame.group_b = frame.b->Find(group_a.name);
      }
      if (frame.group_b != nullptr && frame.j < group_a.fields.size()) {
        if (frame.k < frame.group_b->fields.size()) {
          const FieldRef& field_b = frame.group_b->fields[frame.k++];
          if (StartFields(group_a.fields[frame.j], field_b, frame.exclusive, frame.out) ||
              reporter_.Aborted()) {
            return;
          }
          continue;
        }
        ++frame.j;
        frame.k = 0;
        if (frame.j < group_a.fields.size()) {
          continue;
        }
      }
      ++frame.i;
      frame.j = 0;
      frame.k = 0;
    }
    stack_.pop_back();
  }

  // A field map against the fields of a fragment, then of the fragments it
  // spreads; each fragment at most once until the compared names are
  // emptied.
  void StepMapFragment(size_t top) {
    Frame& frame = stack_[top];
    if (frame.stage == 0) {
      const uint32_t fragment = frame.fragment_a;
      if (compared_[fragment] == epoch_) {
        stack_.pop_back();
        return;
      }
      compared_[fragment] = epoch_;
      if (fragments_[fragment] == nullptr) {
        stack_.pop_back();
        return;
      }
      const FieldMap& map = FragmentMap(fragment);
      if (SameFields(*frame.a, map)) {
        stack_.pop_back();
        return;
      }
      frame.b = &map;
      frame.stage = 1;
      PushFieldMaps(frame.a, &map, frame.exclusive, frame.out);
      return;
    }
    while (frame.i < frame.b->spreads.size()) {
      const uint32_t spread = frame.b->spreads[frame.i++];
      if (spread == frame.fragment_a) {
        continue;
      }
      PushMapFragment(frame.a, spread, frame.exclusive, frame.out);
      return;
    }
    stack_.pop_back();
  }

  // The fields of two fragments, then the first against the fragments the
  // second spreads and those the first spreads against the second. A pair
  // is compared again only to drop exclusivity.
  void StepFragments(size_t top) {
    Frame& frame = stack_[top];
    if (frame.stage == 0) {
      const uint32_t a = frame.fragment_a;
      const uint32_t b = frame.fragment_b;
      if (a == b) {
        stack_.pop_back();
        return;
      }
      const ComparedPairs::Mark mark = pairs_.Get(a, b);
      if (mark == ComparedPairs::Mark::kShared ||
          (mark == ComparedPairs::Mark::kExclusive && frame.exclusive)) {
        stack_.pop_back();
        return;
      }
      if (!pairs_.Set(
              a, b,
              frame.exclusive ? ComparedPairs::Mark::kExclusive : ComparedPairs::Mark::kShared,
              fragments_.size(), reporter_)) {
        stack_.pop_back();
        return;
      }
      if (fragments_[a] == nullptr || fragments_[b] == nullptr) {
        stack_.pop_back();
        return;
      }
      frame.a = &FragmentMap(a);
      frame.b = &FragmentMap(b);
      if (frame.a->spreads.empty() && frame.b->spreads.empty()) {
        // Nothing follows the fields (fragments side by side are mostly
        // like this): the frame becomes their comparison.
        reporter_.Spend();
        frame.step = Step::kFieldMaps;
        return;
      }
      frame.stage = 1;
      PushFieldMaps(frame.a, frame.b, frame.exclusive, frame.out);
      return;
    }
    if (frame.stage == 1) {
      if (frame.i < frame.b->spreads.size()) {
        PushFragments(frame.fragment_a, frame.b->spreads[frame.i++], frame.exclusive, frame.out);
        return;
      }
      frame.stage = 2;
      frame.i = 0;
    }
    if (frame.i < frame.a->spreads.size()) {
      PushFragments(frame.a->spreads[frame.i++], frame.fragment_b, frame.exclusive, frame.out);
      return;
    }
    stack_.pop_back();
  }

  // One a list and the other not; lists by their items, their own non-null
  // marks ignored; otherwise one non-null and the other not, or two leaf
  // types of different names.
  bool TypesConflict(const TypeRef& a, const TypeRef& b) const {
    const TypeRef* type_a = &a;
    const TypeRef* type_b = &b;
    while (type_a->IsList() && type_b->IsList()) {
      type_a = type_a->item;
      type_b = type_b->item;
    }
    if (type_a->IsList() != type_b->IsList()) {
      return true;
    }
    if (type_a->non_null != type_b->non_null) {
      return true;
    }
    if (type_a->name == type_b->name) {
      return false;
    }
    const TypeDefinition* definition_a = schema_.FindType(type_a->name);
    const TypeDefinition* definition_b = schema_.FindType(type_b->name);
    return definition_a != nullptr && definition_b != nullptr && definition_a->IsLeaf() &&
           definition_b->IsLeaf();
  }

  const TypeDefinition* ChildType(const FieldRef& field) const {
    return field.definition != nullptr ? schema_.FindNamedType(*field.definition->type) : nullptr;
  }

  // The field map of a defined fragment, by id: fragment pairs ask for it
  // again and again.
  const FieldMap& FragmentMap(uint32_t fragment) {
    const FieldMap*& map = fragment_maps_[fragment];
    if (map == nullptr) {
      const FragmentDefinition& definition = *fragments_[fragment];
      map = &Gather(definition.selections, schema_.FindType(definition.type_condition));
    }
    return *map;
  }

  // The field map of a selection set. The parent type of a selection set
  // follows from where it stands in the document, so one map per set serves
  // every comparison of this validation.
  const FieldMap& Gather(SelectionSet selections, const TypeDefinition* parent) {
    if (selections.empty()) {
      return empty_;
    }
    auto [slot, added] = maps_.try_emplace(selections.data());
    FieldMap& map = slot->second;
    if (!added) {
      return map;
    }
    pending_.assign({{selections, 0, parent}});
    gathered_.clear();
    while (!pending_.empty()) {
      PendingSet& top = pending_.back();
      if (top.next == top.selections.size()) {
        pending_.pop_back();
        continue;
      }
      const Selection& selection = *top.selections[top.next++];
      if (const auto* field = selection.As<Field>()) {
        gathered_.emplace_back(map.GroupOf(field->ResponseName()), Describe(*field, top.parent));
      } else if (const auto* spread = selection.As<FragmentSpread>()) {
        map.spreads.push_back(FragmentId(spread->name));
      } else if (const auto* inline_fragment = selection.As<InlineFragment>()) {
        const TypeDefinition* child = inline_fragment->type_condition.empty()
                                          ? top.parent
                                          : schema_.FindType(inline_fragment->type_condition);
        pending_.push_back({inline_fragment->selections, 0, child});
      }
    }
    map.Finish(gathered_, next_);
    return map;
  }

  FieldRef Describe(const Field& field, const TypeDefinition* parent) const {
    const FieldDefinition* definition = nullptr;
    if (field.name == "__typename") {
      definition = &context_.TypenameField();
    } else if (parent != nullptr) {
      definition = parent->FindField(field.name);
    }
    return FieldRef{&field, parent, definition};
  }

  // Fragment names, defined or not, as small numbers.
  uint32_t FragmentId(std::string_view name) {
    auto [found, added] = fragment_ids_.try_emplace(name, static_cast<uint32_t>(fragments_.size()));
    if (added) {
      fragments_.push_back(context_.FindFragment(name));
      fragment_maps_.push_back(nullptr);
      compared_.push_back(0);
    }
    return found->second;
  }

  void ClearComparedFragments() { ++epoch_; }

  // "subfields "a" conflict because ..." for each sub-conflict, joined by
  // " and ". Conflicts nest as deep as the comparisons did.
  std::string ReasonText(uint32_t root) const {
    std::string text;
    struct Pending {
      uint32_t id;
      size_t next;
    };
    std::vector<Pending> pending{{root, 0}};
    while (!pending.empty()) {
      Pending& top = pending.back();
      const Conflict& conflict = pool_[top.id];
      if (conflict.subs.empty()) {
        text += conflict.reason;
        pending.pop_back();
        continue;
      }
      if (top.next == conflict.subs.size()) {
        pending.pop_back();
        continue;
      }
      if (top.next > 0) {
        text += messages::kSubfieldsConflictJoin;
      }
      const uint32_t sub = conflict.subs[top.next++];
      text += messages::kSubfieldsConflictOpen;
      text += pool_[sub].name;
      text += messages::kSubfieldsConflictClose;
      pending.push_back({sub, 0});
    }
    return text;
  }

  const Context& context_;
  const Schema& schema_;
  Reporter reporter_;

  // The maps by selection set; a selection set and the inline fragments in
  // it still to be gathered; the fields gathered, with their groups.
  struct PendingSet {
    SelectionSet selections;
    size_t next;
    const TypeDefinition* parent;
  };
  std::pmr::unordered_map<const Selection* const*, FieldMap> maps_;
  std::pmr::vector<PendingSet> pending_;
  std::pmr::vector<std::pair<uint32_t, FieldRef>> gathered_;
  std::pmr::vector<uint32_t> next_;
  const FieldMap empty_;

  std::pmr::unordered_map<std::string_view, uint32_t> fragment_ids_;
  std::pmr::vector<const FragmentDefinition*> fragments_;
  // Null until asked for.
  std::pmr::vector<const FieldMap*> fragment_maps_;
  // Compared fragment names: the ids stamped with the current epoch.
  std::pmr::vector<uint32_t> compared_;
  uint32_t epoch_ = 1;
  ComparedPairs pairs_;

  std::pmr::vector<Frame> stack_;
  std::vector<Conflict> pool_;
  size_t conflict_count_ = 0;
  size_t conflict_bytes_ = 0;
};

// The rule's state: the merger, made when a selection set first has fields
// to compare.
class MergeRule {
 public:
  explicit MergeRule(const RuleRun& rule) : rule_(rule) {}

  void CheckWithin(SelectionSet selections, const TypeDefinition* parent) {
    if (rule_.reporter.Aborted() || NothingWithin(selections)) {
      return;
    }
    if (!merger_) {
      merger_.emplace(rule_);
    }
    merger_->CheckWithin(selections, parent);
  }

  const Context& GetContext() const { return rule_.context; }

 private:
  RuleRun rule_;
  std::optional<Merger> merger_;
};

}  // namespace

extern const Rule kOverlappingFieldsCanBeMerged = MakeRule<MergeRule>(
    "OverlappingFieldsCanBeMerged",
    [](MergeRule& merger, const OperationEvent& event) {
      merger.CheckWithin(event.operation.selections, event.root);
    },
    [](MergeRule& merger, const FieldEvent& event) {
      if (merger.GetContext().CurrentOperation() == nullptr) {
        return;
      }
      merger.CheckWithin(event.field.selections, event.child);
    },
    [](MergeRule& merger, const InlineFragmentEvent& event) {
      merger.CheckWithin(event.fragment.selections, event.child);
    },
    [](MergeRule& merger, const FragmentDefinitionEvent& event) {
      merger.CheckWithin(event.fragment.selections, event.type);
    });

}  // namespace orv::gql::validation::rules
