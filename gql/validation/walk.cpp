/*
 * Walks a document against a schema and raises events for its values, directives, selections and
 * definitions, which the observers in a RuleTable answer by reporting errors into an ErrorSink.
 * Run::Validate indexes the fragments by name, walks the operations, then the fragment
 * definitions, and takes the sink's errors. Apart from variable definitions, a node's event comes
 * after those of everything beneath it. WalkValue resolves variables through operation_ and
 * variables_, which WalkOperation must have set up first. The sink's abort flag and step budget
 * end the walk early.
 */
#include "gql/validation/walk.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "gql/validation/messages.h"
#include "gql/validation/registry.h"

namespace orv::gql::validation {

void ErrorSink::Add(std::string message, Position position, std::string_view rule) {
  if (aborted_) {
    return;
  }
  // Accepted messages keep message_bytes_ at or below its limit, so the subtraction cannot wrap.
  // With max_errors at 10, the eleventh error is dropped and Abort's closing error takes its
  // place.
  if (errors_.size() >= limits_.max_errors ||
      message.size() > limits_.max_message_bytes - message_bytes_) {
    Abort();
    return;
  }
  message_bytes_ += message.size();
  errors_.push_back(ValidationError{std::move(message), {position}, rule});
}

// The first cause to stop the run gives the one closing error, which is added past the error limit
// and has no location.
void ErrorSink::Abort(bool work) {
  if (aborted_) {
    return;
  }
  aborted_ = true;
  errors_.push_back(
      work ? ValidationError{std::string(messages::kTooMuchWork), {}, kWorkLimitRule}
           : ValidationError{std::string(messages::kTooManyErrors), {}, kErrorLimitRule});
}

void Reporter::Report(std::string message, Position position) const {
  sink_->Add(std::move(message), position, rule_);
}

void Reporter::Report(std::string message, const Suggestion& suggestion, Position position) const {
  suggestion.AppendTo(message);
  Report(std::move(message), position);
}

RuleStates::RuleStates(const Context& context, ErrorSink& sink, const RuleTable& table,
                       support::Arena& memory)
    : parts_{&context, &sink, table.Names(), memory.NewArray<void*>(table.States().size())},
      kinds_(table.States()),
      memory_(&memory) {}

// rule is the position in the table, which picks both the state kind and the name under which the
// state's reporter files errors. The caller must pass a rule that has a state kind.
void* RuleStates::Make(uint32_t rule) {
  return kinds_[rule]->make(*memory_,
                            RuleRun{*parts_.context, Reporter(*parts_.sink, parts_.names[rule])});
}

void* detail::MakeState(RunParts& run, uint32_t rule) {
  // The cast holds only for a RunParts that is the first member of a RuleStates. The assertion
  // guards the layout; a member placed ahead of parts_ would still break it.
  static_assert(std::is_standard_layout_v<RuleStates>);
  return reinterpret_cast<RuleStates&>(run).Make(rule);
}

RuleTable::RuleTable(std::span<const Rule> rules) {
  names_.reserve(rules.size());
  states_.reserve(rules.size());
  // names_ and states_ get one entry per rule, so the index stored in an observer finds both.
  // Observers of one event keep the order of the rules.
  for (size_t i = 0; i < rules.size(); ++i) {
    const Rule& rule = rules[i];
    names_.push_back(rule.name);
    states_.push_back(rule.state);
    for (const detail::ObserverEntry& entry : rule.observers) {
      observers_[entry.event].push_back(Observer{entry.call, static_cast<uint32_t>(i)});
    }
  }
}

// memory_ has to be declared ahead of states_, whose constructor allocates from it. states_ also
// points back at this Run and its sink, so a Run must stay where it was built.
Run::Run(const Schema& schema, const Document& document, const ValidationLimits& limits,
         const RuleTable& table)
    : Context(schema, document),
      table_(table),
      sink_(limits),
      states_(*this, sink_, table, memory_) {}

const FragmentDefinition* Run::FindFragment(std::string_view name) const {
  if (!fragments_) {
    return nullptr;
  }
  auto found = fragments_->find(name);
  return found == fragments_->end() ? nullptr : found->second.fragment;
}

Run::FragmentEntry* Run::FindEntry(std::string_view name) {
  if (!fragments_) {
    return nullptr;
  }
  auto found = fragments_->find(name);
  return found == fragments_->end() ? nullptr : &found->second;
}

// Matches the definition by address, not name, and is complete only once the operation's
// selections have been walked, as when OperationEvent is raised.
bool Run::IsUsed(const VariableDefinition& variable) const {
  return variables_ && variables_->used.contains(&variable);
}

const FieldDefinition& Context::TypenameField() {
  // Static because the field definition keeps a pointer to the type; both objects are shared by
  // all runs, and C++ initialises them once even when threads race.
  static const TypeRef kString = [] {
    TypeRef type;
    type.name = "String";
    return type;
  }();
  static const FieldDefinition kTypename = [] {
    FieldDefinition field;
    field.name = "__typename";
    field.type = &kString;
    return field;
  }();
  return kTypename;
}

std::vector<ValidationError> Run::Validate() {
  if (!GetDocument().Fragments().empty()) {
    fragments_.emplace(&memory_);
    for (const FragmentDefinition* fragment : GetDocument().Fragments()) {
      // try_emplace keeps the first of several fragments with the same name, so spreads resolve to
      // that one; the later ones are still walked below.
      fragments_->try_emplace(fragment->name, FragmentEntry{fragment});
    }
  }
  for (const OperationDefinition* operation : GetDocument().Operations()) {
    if (sink_.Aborted()) {
      break;
    }
    WalkOperation(*operation);
  }
  // operation_ is null from here on, so variables in these walks are not resolved; their uses
  // count when an operation's own walk reaches them through a spread.
  for (const FragmentDefinition* fragment : GetDocument().Fragments()) {
    if (sink_.Aborted()) {
      break;
    }
    WalkFragmentDefinition(*fragment);
  }
  return sink_.Take();
}

void Run::WalkOperation(const OperationDefinition& operation) {
  operation_ = &operation;
  // A new number makes each fragment count as not yet entered in this walk, without resetting the
  // entries.
  ++walk_;
  if (variables_) {
    variables_->by_name.clear();
    variables_->used.clear();
  }
  if (!operation.variables.empty()) {
    if (!variables_) {
      variables_.emplace();
    }
    for (const VariableDefinition* variable : operation.variables) {
      variables_->by_name.try_emplace(variable->name, variable);
    }
  }

  // Runs parallel to operation.variables by index. The separate loop raises all definition events
  // before any default value or directive is walked.
  variable_types_.clear();
  for (const VariableDefinition* variable : operation.variables) {
    const TypeDefinition* type = GetSchema().FindNamedType(*variable->type);
    variable_types_.push_back(type);
    Raise(VariableDefinitionEvent{*variable, type});
  }

  DirectiveLocation location = DirectiveLocation::kQuery;
  if (operation.operation == OperationType::kMutation) {
    location = DirectiveLocation::kMutation;
  }
  if (operation.operation == OperationType::kSubscription) {
    location = DirectiveLocation::kSubscription;
  }
  const TypeDefinition* root = GetSchema().RootType(operation.operation);

  for (size_t i = 0; i < operation.variables.size(); ++i) {
    const VariableDefinition& variable = *operation.variables[i];
    const TypeDefinition* type = variable_types_[i];
    if (variable.default_value != nullptr) {
      // An unknown type drops both the expected type and the definition, so rules see either both
      // or neither.
      WalkValue(*variable.default_value, type != nullptr ? variable.type : nullptr, type);
    }
    WalkDirectives(variable.directives, type, DirectiveLocation::kVariableDefinition);
  }
  WalkDirectives(operation.directives, root, location);
  WalkSelections(operation.selections, root);
  Raise(OperationEvent{operation, root});
  operation_ = nullptr;
}

void Run::WalkFragmentDefinition(const FragmentDefinition& fragment) {
  ++walk_;
  const TypeDefinition* type = GetSchema().FindType(fragment.type_condition);
  WalkDirectives(fragment.directives, type, DirectiveLocation::kFragmentDefinition);
  WalkSelections(fragment.selections, type);
  Raise(FragmentDefinitionEvent{fragment, type});
}

void Run::WalkSelections(SelectionSet selections, const TypeDefinition* parent) {
  // Deep enough for most documents without growing.
  constexpr size_t kUsualDepth = 16;
  stack_.reserve(kUsualDepth);
  stack_.clear();
  stack_.push_back(Frame{.selections = selections, .inner = parent});
  // An explicit stack replaces recursion, and the budget is charged for each selection entered and
  // each frame finished. For { a b } that is five charges: two selections, two leaf frames
  // finished by Push, and the root frame.
  while (!stack_.empty() && sink_.Spend(kSelectionSteps)) {
    Frame& top = stack_.back();
    if (top.next < top.selections.size()) {
      const Selection& selection = *top.selections[top.next++];
      // This may grow the stack and leave top dangling, so top must not be used after the call.
      EnterSelection(selection, top.inner);
      continue;
    }
    // The observers do not touch the stack.
    FinishFrame(top);
    stack_.pop_back();
  }
}

[[gnu::always_inline]] inline void Run::Push(const Frame& frame) {
  if (!frame.selections.empty()) {
    stack_.push_back(frame);
    return;
  }
  // Nothing to walk below: finished at once, with the step it would have
  // taken on the stack.
  if (sink_.Spend(kSelectionSteps)) {
    FinishFrame(frame);
  }
}

void Run::EnterSelection(const Selection& selection, const TypeDefinition* parent) {
  if (const auto* field = selection.As<Field>()) {
    const FieldDefinition* definition = nullptr;
    if (field->name == "__typename") {
      definition = &TypenameField();
    } else if (parent != nullptr) {
      definition = parent->FindField(field->name);
    }
    const TypeDefinition* child =
        definition != nullptr ? GetSchema().FindNamedType(*definition->type) : nullptr;
    for (const Argument* argument : field->arguments) {
      WalkArgument(*argument,
                   definition != nullptr ? definition->FindArgument(argument->name) : nullptr);
    }
    WalkDirectives(field->directives, child, DirectiveLocation::kField);
    Push(Frame{.selections = field->selections,
               .inner = child,
               .node = field,
               .outer = parent,
               .definition = definition});
    return;
  }
  if (const auto* spread = selection.As<FragmentSpread>()) {
    FragmentEntry* entry = FindEntry(spread->name);
    const FragmentDefinition* fragment = entry != nullptr ? entry->fragment : nullptr;
    const TypeDefinition* child =
        fragment != nullptr ? GetSchema().FindType(fragment->type_condition) : nullptr;
    WalkDirectives(spread->directives, child, DirectiveLocation::kFragmentSpread);
    SelectionSet selections;
    // Marked before its selections are walked, which ends cycles: with A spreading B and B
    // spreading A, the walk enters A, then B, then meets A again with nothing to walk. The
    // repeated spread still raises its event.
    if (entry != nullptr && entry->entered != walk_) {
      entry->entered = walk_;
      selections = fragment->selections;
    }
    Push(Frame{.selections = selections,
               .inner = child,
               .node = spread,
               .outer = parent,
               .fragment = fragment});
    return;
  }
  const auto* inline_fragment = selection.As<InlineFragment>();
  const TypeDefinition* child = inline_fragment->type_condition.empty()
                                    ? parent
                                    : GetSchema().FindType(inline_fragment->type_condition);
  WalkDirectives(inline_fragment->directives, child, DirectiveLocation::kInlineFragment);
  Push(Frame{.selections = inline_fragment->selections,
             .inner = child,
             .node = inline_fragment,
             .outer = parent});
}

void Run::FinishFrame(const Frame& frame) {
  // The root frame of WalkSelections has no node; its caller raises the event for the definition.
  if (frame.node == nullptr) {
    return;
  }
  if (const auto* field = frame.node->As<Field>()) {
    Raise(FieldEvent{*field, frame.outer, frame.definition, frame.inner});
  } else if (const auto* spread = frame.node->As<FragmentSpread>()) {
    Raise(FragmentSpreadEvent{*spread, frame.outer, frame.fragment, frame.inner});
  } else if (const auto* inline_fragment = frame.node->As<InlineFragment>()) {
    Raise(InlineFragmentEvent{*inline_fragment, frame.outer, frame.inner});
  }
}

void Run::WalkDirectives(NodeList<Directive> directives, const TypeDefinition* parent,
                         DirectiveLocation location) {
  for (const Directive* directive : directives) {
    const DirectiveDefinition* definition = GetSchema().FindDirective(directive->name);
    // Arguments of an unknown directive are walked too, without types, so variables in them still
    // count as used.
    for (const Argument* argument : directive->arguments) {
      WalkArgument(*argument,
                   definition != nullptr ? definition->FindArgument(argument->name) : nullptr);
    }
    Raise(DirectiveEvent{*directive, definition, parent, location});
  }
  if (!directives.empty()) {
    Raise(DirectiveListEvent{directives, location});
  }
}

void Run::WalkArgument(const Argument& argument, const InputValueDefinition* definition) {
  const TypeDefinition* type =
      definition != nullptr ? GetSchema().FindNamedType(*definition->type) : nullptr;
  WalkValue(*argument.value, type != nullptr ? definition->type : nullptr, type);
}

void Run::WalkValue(const Value& value, const TypeRef* expected, const TypeDefinition* definition) {
  const VariableDefinition* variable = nullptr;
  switch (value.kind) {
    case ValueKind::kVariable:
      if (operation_ != nullptr && variables_) {
        auto found = variables_->by_name.find(value.text);
        if (found != variables_->by_name.end()) {
          variable = found->second;
          variables_->used.insert(variable);
        }
      }
      break;
    case ValueKind::kObject:
      for (const ObjectField* field : value.fields) {
        const InputValueDefinition* field_definition =
            definition != nullptr ? definition->FindInputField(field->name) : nullptr;
        const TypeDefinition* field_type = field_definition != nullptr
                                               ? GetSchema().FindNamedType(*field_definition->type)
                                               : nullptr;
        WalkValue(*field->value, field_type != nullptr ? field_definition->type : nullptr,
                  field_type);
      }
      break;
    case ValueKind::kList: {
      // A list where no list is expected leaves its items untyped. Otherwise definition passes
      // down unchanged because it is the innermost named type: in [[Int]] it is Int at each level.
      const bool typed = expected != nullptr && expected->IsList();
      for (const Value* item : value.items) {
        WalkValue(*item, typed ? expected->item : nullptr, typed ? definition : nullptr);
      }
      break;
    }
    default:
      break;
  }
  Raise(ValueEvent{value, expected, definition, variable});
}

std::vector<ValidationError> ValidateWith(const Schema& schema, const Document& document,
                                          std::span<const Rule> rules,
                                          const ValidationLimits& limits) {
  const RuleTable table(rules);
  Run run(schema, document, limits, table);
  return run.Validate();
}

std::vector<ValidationError> Validate(const Schema& schema, const Document& document,
                                      const ValidationLimits& limits) {
  // Built on the first call and shared by later ones; what changes during a validation lives in
  // Run, so threads do not share it.
  static const RuleTable kTable(Rules());
  Run run(schema, document, limits, kTable);
  return run.Validate();
}

}  // namespace orv::gql::validation
