/*
 * Converts literals of the syntax tree to dynamic values and builds a field's argument map from
 * them. BuildRawArgs walks the argument definitions, refers to variable values in place, and hands
 * literals and defaults to ConvertLiteral. That function recurses through lists and objects and
 * passes number text to ParseInt or ParseFloat, whose ExecutionFailure travels up to the caller.
 * ArgumentsReadVariables answers beforehand whether the resulting map depends on the variables at
 * all.
 */
#include "gql/execution/arguments.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "gql/execution/collect.h"
#include "gql/execution/messages.h"

namespace orv::gql {
namespace {

int64_t ParseInt(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // Tested before the general check, which would otherwise report 9223372036854775808, one past
  // the largest int64_t, as a malformed number.
  if (error == std::errc::result_out_of_range) {
    throw ExecutionFailure(fmt::format(messages::kIntOutOfRange, text));
  }
  // The whole text must be consumed: "12x" parses as 12 but stops at the x and is refused.
  if (error != std::errc() || ptr != end) {
    throw ExecutionFailure(fmt::format(messages::kBadNumber, text));
  }
  return value;
}

double ParseFloat(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // A magnitude beyond double, such as 1e400, gets its own message instead of becoming infinity.
  if (error == std::errc::result_out_of_range) {
    throw ExecutionFailure(fmt::format(messages::kFloatOutOfRange, text));
  }
  if (error != std::errc() || ptr != end) {
    throw ExecutionFailure(fmt::format(messages::kBadNumber, text));
  }
  return value;
}

// The parser bounds the nesting of list and object literals.
bool ReadsVariables(const Value& value) {
  switch (value.kind) {
    case ValueKind::kVariable:
      return true;
    case ValueKind::kList:
      for (const Value* item : value.items) {
        if (ReadsVariables(*item)) return true;
      }
      return false;
    case ValueKind::kObject:
      for (const ObjectField* field : value.fields) {
        if (ReadsVariables(*field->value)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

bool ArgumentsReadVariables(NodeList<Argument> arguments) {
  for (const Argument* argument : arguments) {
    if (argument->value != nullptr && ReadsVariables(*argument->value)) return true;
  }
  return false;
}

RawValue ConvertLiteral(const Value& literal, const Variables* variables) {
  switch (literal.kind) {
    // Copies the variable's value, unlike BuildRawArgs, which refers to it. An object field with
    // an absent variable does not get here, because the kObject case skips it first.
    case ValueKind::kVariable: {
      const RawValue* value = variables != nullptr ? variables->Find(literal.text) : nullptr;
      return value != nullptr ? *value : RawValue();
    }
    case ValueKind::kInt:
      return RawValue::Int(ParseInt(literal.text));
    case ValueKind::kFloat:
      return RawValue::Float(ParseFloat(literal.text));
    case ValueKind::kString:
    case ValueKind::kBlockString:
    case ValueKind::kEnum:
      return RawValue::String(std::string(literal.text));
    case ValueKind::kBoolean:
      return RawValue::Bool(literal.BooleanValue());
    case ValueKind::kNull:
      return RawValue();
    case ValueKind::kList: {
      // The parser bounds the nesting of list and object literals.
      RawList items;
      items.reserve(literal.items.size());
      for (const Value* item : literal.items) items.push_back(ConvertLiteral(*item, variables));
      return RawValue::List(std::move(items));
    }
    case ValueKind::kObject: {
      RawMap members;
      for (const ObjectField* field : literal.fields) {
        // A field whose variable has no value is left out, so that the field's
        // default applies.
        const Value& value = *field->value;
        if (value.kind == ValueKind::kVariable &&
            (variables == nullptr || variables->Find(value.text) == nullptr)) {
          continue;
        }
        members.Set(std::string(field->name), ConvertLiteral(value, variables));
      }
      return RawValue::Map(std::move(members));
    }
  }
  return RawValue();
}

RawArgs BuildRawArgs(std::span<const InputValueDefinition> definitions,
                     NodeList<Argument> arguments, const Variables* variables) {
  RawArgs raw;
  // Walking the definitions rather than the written arguments fixes the order of the map and
  // leaves out arguments that have no definition.
  for (const InputValueDefinition& definition : definitions) {
    const Argument* given = nullptr;
    for (const Argument* argument : arguments) {
      if (argument->name == definition.name) {
        given = argument;
        break;
      }
    }
    if (given != nullptr && given->value != nullptr) {
      const Value& value = *given->value;
      if (value.kind != ValueKind::kVariable) {
        raw.Add(definition.name, ConvertLiteral(value, variables));
        continue;
      }
      // Tests whether the variable is present, not whether its value is null. For an argument with
      // default 10, an explicit null is passed on as null, while an absent variable falls through
      // to the default and gives 10.
      if (const RawValue* variable = variables != nullptr ? variables->Find(value.text) : nullptr) {
        raw.AddReference(definition.name, variable);
        continue;
      }
    }
    if (definition.default_value != nullptr) {
      // Defaults are converted without variables, so they do not depend on the request.
      raw.Add(definition.name, ConvertLiteral(*definition.default_value, nullptr));
    }
  }
  return raw;
}

}  // namespace orv::gql
