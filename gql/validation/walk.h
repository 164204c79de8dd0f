#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gql/validation/rule.h"
#include "support/arena.h"

// The engine of validation: the observer table built once from the rules,
// the rules' state kept by each run, and the walk that raises the events.
// Rules do not include this header; they are written against rule.h.
namespace orv::gql::validation {

// One observer in the table: the call that hands it an event, and the rule
// it belongs to.
struct Observer {
  detail::ObserverEntry::Call call;
  uint32_t rule;
};

// The observers of every rule, by event, in the order of the rules; built
// once from the rules and read-only afterwards.
class RuleTable {
 public:
  explicit RuleTable(std::span<const Rule> rules);

  template <class Event>
  std::span<const Observer> Observers() const {
    return observers_[kEventIndex<Event>];
  }
  std::span<const std::string_view> Names() const { return names_; }
  // Per rule: how its state is made, or null.
  std::span<const detail::StateKind* const> States() const { return states_; }

 private:
  std::vector<std::string_view> names_;
  std::vector<const detail::StateKind*> states_;
  std::array<std::vector<Observer>, kEventCount> observers_;
};

// The state that rules keep for the length of one validation, each made in
// the run's arena when its rule first observes an event, and destroyed with
// the arena when the run ends. Observers find their state in the slots of
// the parts.
class RuleStates {
 public:
  RuleStates(const Context& context, ErrorSink& sink, const RuleTable& table,
             support::Arena& memory);
  RuleStates(const RuleStates&) = delete;
  RuleStates& operator=(const RuleStates&) = delete;

  detail::RunParts& Parts() { return parts_; }

 private:
  friend void* detail::MakeState(detail::RunParts& run, uint32_t rule);

  // The one place where rule states are made.
  void* Make(uint32_t rule);

  // First, so that MakeState finds the states from their parts.
  detail::RunParts parts_;
  std::span<const detail::StateKind* const> kinds_;
  support::Arena* memory_;
};

// One validation: walks the document raising the events, collects the
// errors.
class Run final : public Context {
 public:
  Run(const Schema& schema, const Document& document, const ValidationLimits& limits,
      const RuleTable& table);

  std::vector<ValidationError> Validate();

  const FragmentDefinition* FindFragment(std::string_view name) const override;
  bool IsUsed(const VariableDefinition& variable) const override;
  std::pmr::memory_resource* Memory() const override { return &memory_; }

 private:
  // A selection set being walked, and the node to announce once it is done.
  struct Frame {
    SelectionSet selections;
    size_t next = 0;
    // The parent type of the selections.
    const TypeDefinition* inner = nullptr;
    // The field, spread or inline fragment that holds the selections; null
    // for the selections of an operation or fragment definition.
    const Selection* node = nullptr;
    // The parent type of node.
    const TypeDefinition* outer = nullptr;
    const FieldDefinition* definition = nullptr;
    const FragmentDefinition* fragment = nullptr;
  };

  struct FragmentEntry {
    const FragmentDefinition* fragment;
    uint32_t entered = 0;
  };

  template <class Event>
  void Raise(const Event& event) {
    for (const Observer& observer : table_.Observers<Event>()) {
      observer.call(states_.Parts(), observer.rule, &event);
    }
  }

  FragmentEntry* FindEntry(std::string_view name);
  void WalkOperation(const OperationDefinition& operation);
  void WalkFragmentDefinition(const FragmentDefinition& fragment);
  // Selections nest without bound once fragment spreads are followed, so
  // they are walked with a stack of our own rather than by recursion.
  void WalkSelections(SelectionSet selections, const TypeDefinition* parent);
  void EnterSelection(const Selection& selection, const TypeDefinition* parent);
  // Walking a selection raises several events; it counts as four steps of
  // the validation's work, and finishing it as four more.
  static constexpr size_t kSelectionSteps = 4;
  void Push(const Frame& frame);
  void FinishFrame(const Frame& frame);
  void WalkDirectives(NodeList<Directive> directives, const TypeDefinition* parent,
                      DirectiveLocation location);
  void WalkArgument(const Argument& argument, const InputValueDefinition* definition);
  // Values nest no deeper than the parser allows, so recursion is bounded.
  void WalkValue(const Value& value, const TypeRef* expected, const TypeDefinition* definition);

  const RuleTable& table_;
  // The rules' state and the tables that only grow live in this memory; a
  // typical document needs no more than the first block, which is part of
  // the run itself.
  static constexpr size_t kFirstBlock = 16 << 10;
  alignas(std::max_align_t) std::byte first_block_[kFirstBlock];
  mutable support::Arena memory_{first_block_, kFirstBlock};
  ErrorSink sink_;
  RuleStates states_;
  // The first fragment definition of each name, and the walk that last
  // entered it: each operation and fragment definition is one walk, which
  // enters a fragment once. Made when the document has fragments.
  std::optional<std::pmr::unordered_map<std::string_view, FragmentEntry>> fragments_;
  uint32_t walk_ = 0;

  // The current operation's variables by name, the first definition of
  // each, and those it has used so far; made when an operation has
  // variables. Emptied and filled again for every operation: in the run's
  // memory their nodes would pile up, so they use the heap.
  struct Variables {
    std::unordered_map<std::string_view, const VariableDefinition*> by_name;
    std::unordered_set<const VariableDefinition*> used;
  };
  std::optional<Variables> variables_;
  std::pmr::vector<const TypeDefinition*> variable_types_{&memory_};
  std::pmr::vector<Frame> stack_{&memory_};
};

}  // namespace orv::gql::validation
