#include "gql/validation/walk.h"

#include <utility>

#include "gql/validation/messages.h"
#include "gql/validation/registry.h"

namespace orv::gql::validation {

void ErrorSink::Add(std::string message, Position position, std::string_view rule) {
  if (aborted_) {
    return;
  }
  if (errors_.size() >= limits_.max_errors ||
      message.size() > limits_.max_message_bytes - message_bytes_) {
    Abort();
    return;
  }
  message_bytes_ += message.size();
  errors_.push_back(ValidationError{std::move(message), {position}, rule});
}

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

Run::Run(const Schema& schema, const Document& document, const ValidationLimits& limits)
    : schema_(schema), document_(document), sink_(limits) {}

const FragmentDefinition* Run::FindFragment(std::string_view name) const {
  auto found = fragments_.find(name);
  return found == fragments_.end() ? nullptr : found->second;
}

bool Run::IsUsed(const VariableDefinition& variable) const {
  return used_variables_.contains(&variable);
}

const FieldDefinition& Run::TypenameField() const {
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

std::vector<ValidationError> Run::Validate(std::span<const Rule> rules) {
  for (const Rule& rule : rules) {
    RuleSetup setup(observers_, *this, Reporter(sink_, rule.name), states_);
    rule.setup(setup);
  }
  for (const FragmentDefinition* fragment : document_.Fragments()) {
    fragments_.try_emplace(fragment->name, fragment);
  }
  for (const OperationDefinition* operation : document_.Operations()) {
    if (sink_.Aborted()) {
      break;
    }
    WalkOperation(*operation);
  }
  for (const FragmentDefinition* fragment : document_.Fragments()) {
    if (sink_.Aborted()) {
      break;
    }
    WalkFragmentDefinition(*fragment);
  }
  return sink_.Take();
}

void Run::WalkOperation(const OperationDefinition& operation) {
  operation_ = &operation;
  variables_.clear();
  used_variables_.clear();
  walked_fragments_.clear();
  for (const VariableDefinition* variable : operation.variables) {
    variables_.try_emplace(variable->name, variable);
  }

  variable_types_.clear();
  for (const VariableDefinition* variable : operation.variables) {
    const TypeDefinition* type = schema_.FindNamedType(*variable->type);
    variable_types_.push_back(type);
    for (const auto& observer : observers_.variable_definition) {
      observer({*variable, type});
    }
  }

  DirectiveLocation location = DirectiveLocation::kQuery;
  if (operation.operation == OperationType::kMutation) {
    location = DirectiveLocation::kMutation;
  }
  if (operation.operation == OperationType::kSubscription) {
    location = DirectiveLocation::kSubscription;
  }
  const TypeDefinition* root = schema_.RootType(operation.operation);

  for (size_t i = 0; i < operation.variables.size(); ++i) {
    const VariableDefinition& variable = *operation.variables[i];
    const TypeDefinition* type = variable_types_[i];
    if (variable.default_value != nullptr) {
      WalkValue(*variable.default_value, type != nullptr ? variable.type : nullptr, type);
    }
    WalkDirectives(variable.directives, type, DirectiveLocation::kVariableDefinition);
  }
  WalkDirectives(operation.directives, root, location);
  WalkSelections(operation.selections, root);
  for (const auto& observer : observers_.operation) {
    observer({operation, root});
  }
  operation_ = nullptr;
}

void Run::WalkFragmentDefinition(const FragmentDefinition& fragment) {
  walked_fragments_.clear();
  const TypeDefinition* type = schema_.FindType(fragment.type_condition);
  WalkDirectives(fragment.directives, type, DirectiveLocation::kFragmentDefinition);
  WalkSelections(fragment.selections, type);
  for (const auto& observer : observers_.fragment_definition) {
    observer({fragment, type});
  }
}

void Run::WalkSelections(SelectionSet selections, const TypeDefinition* parent) {
  stack_.clear();
  stack_.push_back(Frame{.selections = selections, .inner = parent});
  // Walking a selection raises several events; it counts as four steps of
  // the validation's work.
  constexpr size_t kSelectionSteps = 4;
  while (!stack_.empty() && sink_.Spend(kSelectionSteps)) {
    Frame& top = stack_.back();
    if (top.next < top.selections.size()) {
      const Selection& selection = *top.selections[top.next++];
      EnterSelection(selection, top.inner);
      continue;
    }
    Frame done = top;
    stack_.pop_back();
    FinishFrame(done);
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
        definition != nullptr ? schema_.FindNamedType(*definition->type) : nullptr;
    for (const Argument* argument : field->arguments) {
      WalkArgument(*argument,
                   definition != nullptr ? definition->FindArgument(argument->name) : nullptr);
    }
    WalkDirectives(field->directives, child, DirectiveLocation::kField);
    stack_.push_back(Frame{.selections = field->selections,
                           .inner = child,
                           .node = field,
                           .outer = parent,
                           .definition = definition});
    return;
  }
  if (const auto* spread = selection.As<FragmentSpread>()) {
    const FragmentDefinition* fragment = FindFragment(spread->name);
    const TypeDefinition* child =
        fragment != nullptr ? schema_.FindType(fragment->type_condition) : nullptr;
    WalkDirectives(spread->directives, child, DirectiveLocation::kFragmentSpread);
    SelectionSet selections;
    if (fragment != nullptr && walked_fragments_.insert(fragment).second) {
      selections = fragment->selections;
    }
    stack_.push_back(Frame{.selections = selections,
                           .inner = child,
                           .node = spread,
                           .outer = parent,
                           .fragment = fragment});
    return;
  }
  const auto* inline_fragment = selection.As<InlineFragment>();
  const TypeDefinition* child = inline_fragment->type_condition.empty()
                                    ? parent
                                    : schema_.FindType(inline_fragment->type_condition);
  WalkDirectives(inline_fragment->directives, child, DirectiveLocation::kInlineFragment);
  stack_.push_back(Frame{.selections = inline_fragment->selections,
                         .inner = child,
                         .node = inline_fragment,
                         .outer = parent});
}

void Run::FinishFrame(const Frame& frame) {
  if (frame.node == nullptr) {
    return;
  }
  if (const auto* field = frame.node->As<Field>()) {
    for (const auto& observer : observers_.field) {
      observer({*field, frame.outer, frame.definition, frame.inner});
    }
  } else if (const auto* spread = frame.node->As<FragmentSpread>()) {
    for (const auto& observer : observers_.fragment_spread) {
      observer({*spread, frame.outer, frame.fragment, frame.inner});
    }
  } else if (const auto* inline_fragment = frame.node->As<InlineFragment>()) {
    for (const auto& observer : observers_.inline_fragment) {
      observer({*inline_fragment, frame.outer, frame.inner});
    }
  }
}

void Run::WalkDirectives(NodeList<Directive> directives, const TypeDefinition* parent,
                         DirectiveLocation location) {
  for (const Directive* directive : directives) {
    const DirectiveDefinition* definition = schema_.FindDirective(directive->name);
    for (const Argument* argument : directive->arguments) {
      WalkArgument(*argument,
                   definition != nullptr ? definition->FindArgument(argument->name) : nullptr);
    }
    for (const auto& observer : observers_.directive) {
      observer({*directive, definition, parent, location});
    }
  }
  for (const auto& observer : observers_.directive_list) {
    observer({directives, location});
  }
}

void Run::WalkArgument(const Argument& argument, const InputValueDefinition* definition) {
  const TypeDefinition* type =
      definition != nullptr ? schema_.FindNamedType(*definition->type) : nullptr;
  WalkValue(*argument.value, type != nullptr ? definition->type : nullptr, type);
}

void Run::WalkValue(const Value& value, const TypeRef* expected, const TypeDefinition* definition) {
  const VariableDefinition* variable = nullptr;
  switch (value.kind) {
    case ValueKind::kVariable:
      if (operation_ != nullptr) {
        auto found = variables_.find(value.text);
        if (found != variables_.end()) {
          variable = found->second;
          used_variables_.insert(variable);
        }
      }
      break;
    case ValueKind::kObject:
      for (const ObjectField* field : value.fields) {
        const InputValueDefinition* field_definition =
            definition != nullptr ? definition->FindInputField(field->name) : nullptr;
        const TypeDefinition* field_type =
            field_definition != nullptr ? schema_.FindNamedType(*field_definition->type) : nullptr;
        WalkValue(*field->value, field_type != nullptr ? field_definition->type : nullptr,
                  field_type);
      }
      break;
    case ValueKind::kList: {
      const bool typed = expected != nullptr && expected->IsList();
      for (const Value* item : value.items) {
        WalkValue(*item, typed ? expected->item : nullptr, typed ? definition : nullptr);
      }
      break;
    }
    default:
      break;
  }
  for (const auto& observer : observers_.value) {
    observer({value, expected, definition, variable});
  }
}

std::vector<ValidationError> ValidateWith(const Schema& schema, const Document& document,
                                          std::span<const Rule> rules,
                                          const ValidationLimits& limits) {
  Run run(schema, document, limits);
  return run.Validate(rules);
}

std::vector<ValidationError> Validate(const Schema& schema, const Document& document,
                                      const ValidationLimits& limits) {
  return ValidateWith(schema, document, Rules(), limits);
}

}  // namespace orv::gql::validation
