#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gql/language/ast.h"
#include "gql/language/position.h"
#include "gql/typesystem/schema.h"
#include "gql/validation/suggestions.h"
#include "gql/validation/validate.h"

// The walk over a document and the events that the rules observe. The
// document is shared and never written: what the walk learns about a node
// (its definition, its parent type, the variable it refers to) travels with
// the event, and what outlives an event lives in this run's side tables.
namespace orv::gql::validation {

// Each event is raised after the node's children have been walked: the
// faults of a sub-selection come before those of the field that holds it.
struct OperationEvent {
  const OperationDefinition& operation;
  // The schema's root type for the operation's type, or null.
  const TypeDefinition* root;
};

struct VariableDefinitionEvent {
  const VariableDefinition& variable;
  // The definition of the variable's named type, or null.
  const TypeDefinition* type;
};

struct FieldEvent {
  const Field& field;
  // The type the field is selected on, or null.
  const TypeDefinition* parent;
  // The field's definition in the parent type, or null.
  const FieldDefinition* definition;
  // The definition of the named type of the field's type, or null: the
  // parent type of the field's sub-selections.
  const TypeDefinition* child;
};

struct FragmentSpreadEvent {
  const FragmentSpread& spread;
  const TypeDefinition* parent;
  // The first fragment definition of that name, or null.
  const FragmentDefinition* fragment;
  // The definition of the fragment's type condition, or null.
  const TypeDefinition* child;
};

struct InlineFragmentEvent {
  const InlineFragment& fragment;
  const TypeDefinition* parent;
  // The type condition's definition; the parent type without a condition.
  const TypeDefinition* child;
};

struct FragmentDefinitionEvent {
  const FragmentDefinition& fragment;
  // The definition of the type condition, or null.
  const TypeDefinition* type;
};

struct DirectiveEvent {
  const Directive& directive;
  const DirectiveDefinition* definition;
  // The type of the node the directive stands on, or null.
  const TypeDefinition* parent;
  DirectiveLocation location;
};

// Raised for each list of directives that has any.
struct DirectiveListEvent {
  NodeList<Directive> directives;
  DirectiveLocation location;
};

struct ValueEvent {
  const Value& value;
  // The type the value must fit and the definition of its named type: both
  // or neither.
  const TypeRef* expected;
  const TypeDefinition* definition;
  // For a variable inside an operation: the operation's first definition of
  // that name, or null.
  const VariableDefinition* variable;
};

class Context;

// The errors of one validation, within its limits. Past them the sink takes
// one last error saying so and ignores the rest, and the walk stops.
class ErrorSink {
 public:
  explicit ErrorSink(const ValidationLimits& limits) : limits_(limits) {}

  void Add(std::string message, Position position, std::string_view rule);
  // Ends the validation: too many errors, or with work true too much work.
  void Abort(bool work = false);
  bool Aborted() const { return aborted_; }
  // Counts steps of work; false once the validation has ended.
  bool Spend(size_t steps = 1) {
    if (aborted_) {
      return false;
    }
    steps_ += steps;
    if (steps_ > limits_.max_steps) {
      Abort(true);
      return false;
    }
    return true;
  }
  const ValidationLimits& Limits() const { return limits_; }
  std::vector<ValidationError> Take() { return std::move(errors_); }

 private:
  ValidationLimits limits_;
  std::vector<ValidationError> errors_;
  size_t message_bytes_ = 0;
  size_t steps_ = 0;
  bool aborted_ = false;
};

// Appends errors made by one rule to the run's result.
class Reporter {
 public:
  Reporter(ErrorSink& sink, std::string_view rule) : sink_(&sink), rule_(rule) {}

  void Report(std::string message, Position position) const;
  void Report(std::string message, const Suggestion& suggestion, Position position) const;

  // For rules whose own bookkeeping can outgrow the limits.
  const ValidationLimits& Limits() const { return sink_->Limits(); }
  bool Aborted() const { return sink_->Aborted(); }
  void Abort() const { sink_->Abort(); }
  bool Spend() const { return sink_->Spend(); }

 private:
  ErrorSink* sink_;
  std::string_view rule_;
};

// What an observer is handed besides its event: the validation it observes
// and its rule's reporter.
struct RuleRun {
  const Context& context;
  Reporter reporter;
};

// What the rules may ask of the run besides the events.
class Context {
 public:
  virtual ~Context() = default;

  const Schema& GetSchema() const { return schema_; }
  const Document& GetDocument() const { return document_; }
  // The operation being walked; null while fragment definitions are walked.
  const OperationDefinition* CurrentOperation() const { return operation_; }
  // The first fragment definition of that name, or null.
  virtual const FragmentDefinition* FindFragment(std::string_view name) const = 0;
  // Whether the current operation (fragments reached included) has used the
  // variable definition so far.
  virtual bool IsUsed(const VariableDefinition& variable) const = 0;
  // Memory released when the run ends, for the containers of rule state.
  virtual std::pmr::memory_resource* Memory() const = 0;
  // The definition that "__typename" has on every type: a nullable String.
  static const FieldDefinition& TypenameField();

 protected:
  Context(const Schema& schema, const Document& document) : schema_(schema), document_(document) {}

  const OperationDefinition* operation_ = nullptr;

 private:
  const Schema& schema_;
  const Document& document_;
};

// The state that rules keep for the length of one validation, each made in
// the run's memory when its rule first observes an event, and destroyed in
// reverse order of making when the run ends.
class RuleStates {
 public:
  RuleStates(const Context& context, ErrorSink& sink, std::span<const std::string_view> names,
             std::pmr::memory_resource* memory);
  RuleStates(const RuleStates&) = delete;
  RuleStates& operator=(const RuleStates&) = delete;
  ~RuleStates() {
    for (const Kept* kept = kept_; kept != nullptr; kept = kept->next) {
      kept->destroy(kept->object);
    }
  }

  RuleRun For(uint32_t rule) const { return RuleRun{context_, Reporter(sink_, names_[rule])}; }

  // The state of a rule, made from its RuleRun on first use.
  template <class State>
  State& Get(uint32_t rule) {
    void*& slot = slots_[rule];
    if (slot == nullptr) [[unlikely]] {
      slot = Make<State>(rule);
    }
    return *static_cast<State*>(slot);
  }

 private:
  // The states to destroy, the last made first.
  struct Kept {
    const Kept* next;
    void* object;
    void (*destroy)(void*);
  };

  template <class State>
  [[gnu::noinline]] void* Make(uint32_t rule) {
    void* place = memory_->allocate(sizeof(State), alignof(State));
    State* state = new (place) State(For(rule));
    if constexpr (!std::is_trivially_destructible_v<State>) {
      void* node = memory_->allocate(sizeof(Kept), alignof(Kept));
      kept_ = new (node)
          Kept{kept_, state, [](void* object) { static_cast<State*>(object)->~State(); }};
    }
    return state;
  }

  const Context& context_;
  ErrorSink& sink_;
  std::span<const std::string_view> names_;
  std::pmr::memory_resource* memory_;
  // One per rule, null until its state is made.
  std::span<void*> slots_;
  const Kept* kept_ = nullptr;
};

// One observer of one kind of event, for one rule of the table.
template <class Event>
struct Observer {
  void (*call)(RuleStates& states, uint32_t rule, const Event& event);
  uint32_t rule;
};

struct Rule;

// The observers of every rule, by event, in the order of the rules; built
// once from the rules' setups and read-only afterwards.
class RuleTable {
 public:
  explicit RuleTable(std::span<const Rule> rules);

  template <class Event>
  std::span<const Observer<Event>> Observers() const {
    return std::get<std::vector<Observer<Event>>>(observers_);
  }
  std::span<const std::string_view> Names() const { return names_; }

 private:
  friend class RuleSetup;

  std::vector<std::string_view> names_;
  // Per rule: the kind of state its observers take, or null.
  std::vector<const void*> state_kinds_;
  std::tuple<std::vector<Observer<OperationEvent>>, std::vector<Observer<VariableDefinitionEvent>>,
             std::vector<Observer<FieldEvent>>, std::vector<Observer<FragmentSpreadEvent>>,
             std::vector<Observer<InlineFragmentEvent>>,
             std::vector<Observer<FragmentDefinitionEvent>>, std::vector<Observer<DirectiveEvent>>,
             std::vector<Observer<DirectiveListEvent>>, std::vector<Observer<ValueEvent>>>
      observers_;
};

namespace detail {

template <class Method>
struct ObserverSignature;

template <class Lambda, class First, class Event>
struct ObserverSignature<void (Lambda::*)(First, const Event&) const> {
  using Argument = std::remove_cvref_t<First>;
  using EventType = Event;
};

// One address per kind of state.
template <class State>
inline constexpr char kStateKind = 0;

template <class Observe, class Argument, class Event>
void Dispatch(RuleStates& states, uint32_t rule, const Event& event) {
  if constexpr (std::is_same_v<Argument, RuleRun>) {
    Observe{}(states.For(rule), event);
  } else {
    Observe{}(states.Get<Argument>(rule), event);
  }
}

}  // namespace detail

// Handed to a rule's setup, which runs once, when the table is built.
class RuleSetup {
 public:
  RuleSetup(RuleTable& table, uint32_t rule) : table_(table), rule_(rule) {}

  // Adds an observer: a lambda without captures that takes the event and
  // either the RuleRun or, for a rule that keeps state for the length of a
  // validation, that state. A rule keeps one kind of state (std::logic_error
  // otherwise), made from the RuleRun when first needed; what it holds lives
  // until the run ends.
  template <class Observe>
  void On(Observe) {
    static_assert(std::is_empty_v<Observe> && std::is_default_constructible_v<Observe>,
                  "an observer captures nothing: what it needs is in its state");
    using Signature = detail::ObserverSignature<decltype(&Observe::operator())>;
    using Event = typename Signature::EventType;
    if constexpr (!std::is_same_v<typename Signature::Argument, RuleRun>) {
      KeepsState(&detail::kStateKind<typename Signature::Argument>);
    }
    std::get<std::vector<Observer<Event>>>(table_.observers_)
        .push_back(Observer<Event>{&detail::Dispatch<Observe, typename Signature::Argument, Event>,
                                   rule_});
  }

 private:
  void KeepsState(const void* kind);

  RuleTable& table_;
  uint32_t rule_;
};

// A named rule of the registry. Its setup adds the rule's observers.
struct Rule {
  std::string_view name;
  void (*setup)(RuleSetup& setup);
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
    for (const Observer<Event>& observer : table_.Observers<Event>()) {
      observer.call(states_, observer.rule, event);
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
  mutable std::pmr::monotonic_buffer_resource memory_{first_block_, kFirstBlock};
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
