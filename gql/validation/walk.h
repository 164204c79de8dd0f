#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

template <class Event>
using Observer = std::function<void(const Event&)>;

// The event lists; a rule's setup appends its observers. Within one list the
// observers run in the order of the rule registry.
struct Observers {
  std::vector<Observer<OperationEvent>> operation;
  std::vector<Observer<VariableDefinitionEvent>> variable_definition;
  std::vector<Observer<FieldEvent>> field;
  std::vector<Observer<FragmentSpreadEvent>> fragment_spread;
  std::vector<Observer<InlineFragmentEvent>> inline_fragment;
  std::vector<Observer<FragmentDefinitionEvent>> fragment_definition;
  std::vector<Observer<DirectiveEvent>> directive;
  std::vector<Observer<DirectiveListEvent>> directive_list;
  std::vector<Observer<ValueEvent>> value;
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

// Handed to a rule's setup: the event lists, the context, the rule's
// reporter, and a place for state that lives as long as the validation.
class RuleSetup {
 public:
  RuleSetup(Observers& observers, const Context& context, Reporter reporter,
            std::vector<std::shared_ptr<void>>& states)
      : observers(observers), context(context), reporter(reporter), states_(states) {}

  // State owned by the run; the reference stays valid until it ends.
  template <class T, class... Args>
  T& Keep(Args&&... args) {
    auto state = std::make_shared<T>(std::forward<Args>(args)...);
    T& reference = *state;
    states_.push_back(std::move(state));
    return reference;
  }

  Observers& observers;
  const Context& context;
  Reporter reporter;

 private:
  std::vector<std::shared_ptr<void>>& states_;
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
  struct Frame;

  void WalkOperation(const OperationDefinition& operation);
  void WalkFragmentDefinition(const FragmentDefinition& fragment);
  // Selections nest without bound once fragment spreads are followed, so
  // they are walked with a stack of our own rather than by recursion.
  void WalkSelections(SelectionSet selections, const TypeDefinition* parent);
  void EnterSelection(const Selection& selection, const TypeDefinition* parent,
                      std::vector<Frame>& stack);
  void FinishFrame(const Frame& frame);
  void WalkDirectives(NodeList<Directive> directives, const TypeDefinition* parent,
                      DirectiveLocation location);
  void WalkArgument(const Argument& argument, const InputValueDefinition* definition);
  // Values nest no deeper than the parser allows, so recursion is bounded.
  void WalkValue(const Value& value, const TypeRef* expected, const TypeDefinition* definition);

  const Schema& schema_;
  const Document& document_;
  Observers observers_;
  std::vector<std::shared_ptr<void>> states_;
  ErrorSink sink_;
  std::unordered_map<std::string_view, const FragmentDefinition*> fragments_;

  const OperationDefinition* operation_ = nullptr;
  std::unordered_map<std::string_view, const VariableDefinition*> variables_;
  std::unordered_set<const VariableDefinition*> used_variables_;
  std::unordered_set<const FragmentDefinition*> walked_fragments_;
};

}  // namespace orv::gql::validation
