#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gql/language/ast.h"
#include "gql/language/position.h"
#include "gql/typesystem/schema.h"
#include "gql/validation/suggestions.h"
#include "gql/validation/validate.h"
#include "support/arena.h"

// What a validation rule is written against: the events of the walk, the
// reporter of its errors, the run it may query, and MakeRule, which turns the
// rule's observers (and the kind of state it keeps) into its registration
// object. A rule is one file under rules/ that defines that object, plus its
// line in the registry (registry.cpp). The walk itself is in walk.h.
//
// The document is shared and never written: what the walk learns about a
// node (its definition, its parent type, the variable it refers to) travels
// with the event, and what outlives an event lives in the rule's state.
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
  bool Spend(size_t steps = 1) const { return sink_->Spend(steps); }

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

// Every kind of event, in a fixed order; the walk keeps one list of observers
// for each.
template <class... Kinds>
struct EventList {};
using Events = EventList<OperationEvent, VariableDefinitionEvent, FieldEvent, FragmentSpreadEvent,
                         InlineFragmentEvent, FragmentDefinitionEvent, DirectiveEvent,
                         DirectiveListEvent, ValueEvent>;

namespace detail {

template <class Event, class List>
struct EventIndex;

template <class Event, class... Kinds>
struct EventIndex<Event, EventList<Kinds...>> {
  static constexpr bool kKnown = (std::is_same_v<Event, Kinds> || ...);
  static constexpr size_t kValue = [] {
    constexpr bool kMatches[] = {std::is_same_v<Event, Kinds>...};
    size_t index = 0;
    while (index < sizeof...(Kinds) && !kMatches[index]) {
      ++index;
    }
    return index;
  }();
};

template <class List>
struct EventCount;

template <class... Kinds>
struct EventCount<EventList<Kinds...>> {
  static constexpr size_t kValue = sizeof...(Kinds);
};

}  // namespace detail

inline constexpr size_t kEventCount = detail::EventCount<Events>::kValue;

// The place of an event in Events.
template <class Event>
inline constexpr size_t kEventIndex = detail::EventIndex<Event, Events>::kValue;

namespace detail {

template <class Method>
struct ObserverSignature {
  static constexpr bool kObserver = false;
};

template <class Lambda, class First, class Event>
struct ObserverSignature<void (Lambda::*)(First, const Event&) const> {
  static constexpr bool kObserver = EventIndex<Event, Events>::kKnown;
  using Argument = First;
  using EventType = Event;
};

template <class Observe>
using SignatureOf = ObserverSignature<decltype(&Observe::operator())>;

// How the walk makes a kind of state in the run's arena, which destroys it
// when the run ends.
struct StateKind {
  void* (*make)(support::Arena& memory, const RuleRun& run);
};

template <class State>
inline constexpr StateKind kStateKind{
    [](support::Arena& memory, const RuleRun& run) -> void* { return memory.New<State>(run); }};

// What an observer's call reads from its run: the parts of its rule's
// RuleRun, and the slots of the rules' states, one per rule, null until the
// engine (walk.h) has made that state.
struct RunParts {
  const Context* context;
  ErrorSink* sink;
  std::span<const std::string_view> names;
  std::span<void*> slots;
};

// Makes the state of a rule in its run; defined by the engine.
void* MakeState(RunParts& run, uint32_t rule);

// One observer of a rule: the event it takes and the call that hands the
// event to it with the rule's state, or with its RuleRun, made only where
// the observer needs it.
struct ObserverEntry {
  using Call = void (*)(RunParts& run, uint32_t rule, const void* event);
  size_t event;
  Call call;
};

template <class State, class Observe>
void Call(RunParts& run, uint32_t rule, const void* event) {
  const auto& typed = *static_cast<const typename SignatureOf<Observe>::EventType*>(event);
  if constexpr (std::is_same_v<State, RuleRun>) {
    Observe{}(RuleRun{*run.context, Reporter(*run.sink, run.names[rule])}, typed);
  } else {
    void*& slot = run.slots[rule];
    if (slot == nullptr) [[unlikely]] {
      slot = MakeState(run, rule);
    }
    Observe{}(*static_cast<State*>(slot), typed);
  }
}

template <class State, class... Observers>
inline constexpr std::array<ObserverEntry, sizeof...(Observers)> kObservers = {ObserverEntry{
    kEventIndex<typename SignatureOf<Observers>::EventType>, &Call<State, Observers>}...};

template <class Observe, class State>
constexpr bool IsObserverOf() {
  if constexpr (!std::is_empty_v<Observe> || !std::is_default_constructible_v<Observe>) {
    return false;
  } else if constexpr (!SignatureOf<Observe>::kObserver) {
    return false;
  } else {
    using Expected = std::conditional_t<std::is_same_v<State, RuleRun>, const RuleRun&, State&>;
    return std::is_same_v<typename SignatureOf<Observe>::Argument, Expected>;
  }
}

}  // namespace detail

// An observer of a rule that keeps State: a lambda without captures that
// takes State& (for a rule without state, const RuleRun&) and one of Events.
template <class Observe, class State>
concept ObserverOf = detail::IsObserverOf<Observe, State>();

// A rule's observers, at least one, all taking its one kind of state, which
// is made from the RuleRun.
template <class State, class... Observers>
concept RuleObservers = sizeof...(Observers) > 0 && (ObserverOf<Observers, State> && ...) &&
                        (std::is_same_v<State, RuleRun> ||
                         std::is_constructible_v<State, const RuleRun&>);

// A rule of the registry: its name, how its state is made (null for a rule
// that keeps none), and its observers in the order it adds them.
struct Rule {
  std::string_view name;
  const detail::StateKind* state;
  std::span<const detail::ObserverEntry> observers;
};

// The registration object of a rule. A rule that keeps state for the length
// of a validation names its one kind of State, made from the RuleRun when an
// observer first needs it and destroyed when the run ends; a rule that keeps
// none leaves State out and its observers take the RuleRun. Everything is
// checked when the rule is compiled.
template <class State = RuleRun, class... Observers>
requires RuleObservers<State, Observers...>
constexpr Rule MakeRule(std::string_view name, Observers...) {
  const detail::StateKind* state = nullptr;
  if constexpr (!std::is_same_v<State, RuleRun>) {
    state = &detail::kStateKind<State>;
  }
  return Rule{name, state, detail::kObservers<State, Observers...>};
}

}  // namespace orv::gql::validation
