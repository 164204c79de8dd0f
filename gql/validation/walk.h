#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <span>
#include <string>
#include <string_view>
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

// A rule's reaction to one kind of event. The callable lives in the run's
// memory, which is released as a whole when the validation ends, so it must
// not own anything that needs destroying.
template <class Event>
class Observer {
 public:
  template <class Callable>
  explicit Observer(Callable* callable)
      : object_(callable),
        call_([](void* object, const Event& event) { (*static_cast<Callable*>(object))(event); }) {}

  void operator()(const Event& event) const { call_(object_, event); }

 private:
  void* object_;
  void (*call_)(void*, const Event&);
};

// The observers of one kind of event, in the order they were added.
template <class Event>
class ObserverList {
 public:
  explicit ObserverList(std::pmr::memory_resource* memory) : entries_(memory) {
    // More than any event has in the registry.
    entries_.reserve(8);
  }

  template <class Callable>
  void push_back(Callable callable) {
    static_assert(std::is_trivially_destructible_v<Callable>,
                  "an observer may capture references, pointers and reporters only");
    std::pmr::memory_resource* memory = entries_.get_allocator().resource();
    void* place = memory->allocate(sizeof(Callable), alignof(Callable));
    entries_.emplace_back(new (place) Callable(std::move(callable)));
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::pmr::vector<Observer<Event>> entries_;
};

// The event lists; a rule's setup appends its observers. Within one list the
// observers run in the order of the rule registry.
struct Observers {
  explicit Observers(std::pmr::memory_resource* memory)
      : operation(memory),
        variable_definition(memory),
        field(memory),
        fragment_spread(memory),
        inline_fragment(memory),
        fragment_definition(memory),
        directive(memory),
        directive_list(memory),
        value(memory) {}

  ObserverList<OperationEvent> operation;
  ObserverList<VariableDefinitionEvent> variable_definition;
  ObserverList<FieldEvent> field;
  ObserverList<FragmentSpreadEvent> fragment_spread;
  ObserverList<InlineFragmentEvent> inline_fragment;
  ObserverList<FragmentDefinitionEvent> fragment_definition;
  ObserverList<DirectiveEvent> directive;
  ObserverList<DirectiveListEvent> directive_list;
  ObserverList<ValueEvent> value;
};

class Run;

// What the rules may ask of the run besides the events.
class Context {
 public:
  virtual ~Context() = default;

  virtual const Schema& GetSchema() const = 0;
  virtual const Document& GetDocument() const = 0;
  // The operation being walked; null while fragment definitions are walked.
  virtual const OperationDefinition* CurrentOperation() const = 0;
  // The first fragment definition of that name, or null.
  virtual const FragmentDefinition* FindFragment(std::string_view name) const = 0;
  // Whether the current operation (fragments reached included) has used the
  // variable definition so far.
  virtual bool IsUsed(const VariableDefinition& variable) const = 0;
  // The definition that "__typename" has on every type: a nullable String.
  virtual const FieldDefinition& TypenameField() const = 0;
};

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

// State that a rule keeps for the length of one validation, in the run's
// memory; destroyed in reverse order of creation when the run ends.
class RuleStates {
 public:
  explicit RuleStates(std::pmr::memory_resource* memory) : memory_(memory), kept_(memory) {}
  RuleStates(const RuleStates&) = delete;
  RuleStates& operator=(const RuleStates&) = delete;
  ~RuleStates() {
    for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
      kept->destroy(kept->object);
    }
  }

  template <class T, class... Args>
  T& Make(Args&&... args) {
    void* place = memory_->allocate(sizeof(T), alignof(T));
    T* state = new (place) T(std::forward<Args>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      kept_.push_back(Kept{state, [](void* object) { static_cast<T*>(object)->~T(); }});
    }
    return *state;
  }

  std::pmr::memory_resource* Memory() const { return memory_; }

 private:
  struct Kept {
    void* object;
    void (*destroy)(void*);
  };

  std::pmr::memory_resource* memory_;
  std::pmr::vector<Kept> kept_;
};

// Handed to a rule's setup: the event lists, the context, the rule's
// reporter, and a place for state that lives as long as the validation.
class RuleSetup {
 public:
  RuleSetup(Observers& observers, const Context& context, Reporter reporter, RuleStates& states)
      : observers(observers), context(context), reporter(reporter), states_(states) {}

  // State owned by the run; the reference stays valid until it ends.
  template <class T, class... Args>
  T& Keep(Args&&... args) {
    return states_.Make<T>(std::forward<Args>(args)...);
  }
  // Memory released when the run ends, for the containers of kept state.
  std::pmr::memory_resource* Memory() const { return states_.Memory(); }

  Observers& observers;
  const Context& context;
  Reporter reporter;

 private:
  RuleStates& states_;
};

// A named rule of the registry. Its setup runs once per validation and adds
// the rule's observers.
struct Rule {
  std::string_view name;
  void (*setup)(RuleSetup& setup);
};

// One validation: runs the setups, walks the document raising the events,
// collects the errors.
class Run final : public Context {
 public:
  Run(const Schema& schema, const Document& document, const ValidationLimits& limits);

  std::vector<ValidationError> Validate(std::span<const Rule> rules);

  const Schema& GetSchema() const override { return schema_; }
  const Document& GetDocument() const override { return document_; }
  const OperationDefinition* CurrentOperation() const override { return operation_; }
  const FragmentDefinition* FindFragment(std::string_view name) const override;
  bool IsUsed(const VariableDefinition& variable) const override;
  const FieldDefinition& TypenameField() const override;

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

  void WalkOperation(const OperationDefinition& operation);
  void WalkFragmentDefinition(const FragmentDefinition& fragment);
  // Selections nest without bound once fragment spreads are followed, so
  // they are walked with a stack of our own rather than by recursion.
  void WalkSelections(SelectionSet selections, const TypeDefinition* parent);
  void EnterSelection(const Selection& selection, const TypeDefinition* parent);
  void FinishFrame(const Frame& frame);
  void WalkDirectives(NodeList<Directive> directives, const TypeDefinition* parent,
                      DirectiveLocation location);
  void WalkArgument(const Argument& argument, const InputValueDefinition* definition);
  // Values nest no deeper than the parser allows, so recursion is bounded.
  void WalkValue(const Value& value, const TypeRef* expected, const TypeDefinition* definition);

  const Schema& schema_;
  const Document& document_;
  // The observers, the rules' state and the tables that only grow live in
  // this memory; a typical document needs no more than the first block,
  // which is part of the run itself.
  static constexpr size_t kFirstBlock = 16 << 10;
  alignas(std::max_align_t) std::byte first_block_[kFirstBlock];
  std::pmr::monotonic_buffer_resource memory_{first_block_, kFirstBlock};
  Observers observers_{&memory_};
  RuleStates states_{&memory_};
  ErrorSink sink_;
  std::pmr::unordered_map<std::string_view, const FragmentDefinition*> fragments_{&memory_};

  // Emptied and filled again for every operation and fragment definition:
  // in the run's memory their nodes would pile up, so they use the heap.
  const OperationDefinition* operation_ = nullptr;
  std::unordered_map<std::string_view, const VariableDefinition*> variables_;
  std::unordered_set<const VariableDefinition*> used_variables_;
  std::unordered_set<const FragmentDefinition*> walked_fragments_;
  std::pmr::vector<const TypeDefinition*> variable_types_{&memory_};
  std::pmr::vector<Frame> stack_{&memory_};
};

}  // namespace orv::gql::validation
