/*
 * Checks the variable values sent with an operation against their declared types and turns them
 * into dynamic values. CoerceVariables makes a Coercer, whose Run takes the variables in order
 * through Variable; values not settled there go to Match, which handles lists itself and passes
 * the rest to Enum, Scalar or InputObject. Lists and input objects call Match again for their
 * parts. The shared path_ grows on each step down and shrinks after success, so Fail can copy the
 * exact place into error_. Failure travels up as nullopt, and Run stops at the first one.
 */
#include "gql/execution/coerce.h"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"
#include "gql/execution/messages.h"

namespace orv::gql {
namespace {

// Input objects may refer to themselves, so a value can nest as deeply as the
// JSON reader allows; coercion gives up well before the stack would.
constexpr int kMaxValueDepth = 256;

// from_chars takes a minus sign but no plus, so one leading plus is removed first. "+7" is
// accepted; "7.0" is not, because reading stops at the point.
bool ReadsAsInt64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && ptr == end && !text.empty();
}

// As Go's strconv.ParseFloat(text, 64) accepts a JSON number or a text: the
// whole text must be read and the value must be finite.
bool ReadsAsFloat64(std::string_view text, double& value) {
  // The result in value counts only when true is returned. A lone "+" is refused by the second
  // emptiness check, and 1e400 by the range error of from_chars.
  if (text.empty()) return false;
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  const char* end = digits.data() + digits.size();
  auto [ptr, error] = std::from_chars(digits.data(), end, value);
  return error == std::errc() && ptr == end;
}

// Folds A to Z alone, independent of locale; other bytes must match exactly.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The kind of a value as the messages name it.
std::string_view KindName(const support::Value& value) {
  // Numbers share the name of strings, since a JSON number is held as its text. An opaque value
  // supplies its own name.
  switch (value.Type()) {
    case support::JsonType::kNull:
      return messages::kKindNull;
    case support::JsonType::kBool:
      return messages::kKindBool;
    case support::JsonType::kNumber:
    case support::JsonType::kString:
      return messages::kKindString;
    case support::JsonType::kArray:
      return messages::kKindSlice;
    case support::JsonType::kObject:
      return messages::kKindMap;
    case support::JsonType::kOpaque:
      return value.IfOpaque()->KindName();
  }
  return messages::kKindNull;
}

// Serves a single Run: error_ is not reset, so a failure would stop a second Run at its first
// variable. The schema and the check are held by reference and pointer and must outlive the
// Coercer.
class Coercer {
 public:
  Coercer(const Schema& schema, const ScalarCheck* check) : schema_(schema), check_(check) {}

  CoercedVariables Run(const OperationDefinition& operation, const support::Object* values) {
    CoercedVariables result;
    for (const VariableDefinition* definition : operation.variables) {
      // Restarts the path for this variable, as a failed or finished predecessor's steps must not
      // show up in its errors.
      path_.clear();
      path_.emplace_back(std::string(messages::kVariablePathRoot));
      path_.emplace_back(std::string(definition->name));
      std::optional<RawValue> value = Variable(*definition, values);
      // Tested before storing, because nullopt alone is ambiguous: it also stands for a variable
      // that is merely absent. Variables coerced before the failure stay in the result.
      if (error_) break;
      // An absent variable gets no entry, which lets BuildRawArgs fall back to the argument's
      // default later on.
      if (value) result.values.Set(std::string(definition->name), std::move(*value));
    }
    result.error = std::move(error_);
    return result;
  }

 private:
  // The coerced value of one variable; nullopt when it stays absent or on error.
  std::optional<RawValue> Variable(const VariableDefinition& definition,
                                   const support::Object* values) {
    const TypeRef& type = *definition.type;
    const TypeDefinition* named = schema_.FindNamedType(type);
    // Checked before looking at the value, so a variable declared with an unknown or output type
    // fails even when none was sent.
    if (named == nullptr || !named->IsInputType()) {
      Fail(messages::kNotInputType);
      return std::nullopt;
    }
    const support::Value* given = values != nullptr ? values->Find(definition.name) : nullptr;
    // Absent and null part ways here. The default replaces an absent value only; a null that was
    // sent stays null or fails if the type is non-null.
    if (given == nullptr) {
      if (definition.default_value != nullptr) {
        // ConvertLiteral reports a bad number by throwing; catching it here keeps the failure in
        // the result, with the variable's path attached.
        try {
          return ConvertLiteral(*definition.default_value, nullptr);
        } catch (const ExecutionFailure& failure) {
          Fail(std::string(failure.what()));
          return std::nullopt;
        }
      }
      if (type.non_null) Fail(messages::kMustBeDefined);
      return std::nullopt;
    }
    if (given->IsNull()) {
      if (type.non_null) {
        Fail(messages::kCannotBeNull);
        return std::nullopt;
      }
      return RawValue();
    }
    // A number for a variable of type Int or Float itself counts as that
    // number; anywhere else it keeps its text.
    if (const std::string* number = given->IfNumber(); number != nullptr && !type.IsList()) {
      // "3" becomes the integer 3, and "1.5" fails because reading stops at the point. Inside a
      // list the same 3 goes through Match and Scalar and is kept as the number text "3".
      if (type.name == "Int") {
        int64_t value = 0;
        const char* end = number->data() + number->size();
        auto [ptr, error] = std::from_chars(number->data(), end, value);
        if (error != std::errc() || ptr != end) {
          Fail(fmt::format(messages::kCannotUseValue, *number, type.name));
          return std::nullopt;
        }
        return RawValue::Int(value);
      }
      if (type.name == "Float") {
        double value = 0;
        if (!ReadsAsFloat64(*number, value)) {
          Fail(fmt::format(messages::kCannotUseValue, *number, type.name));
          return std::nullopt;
        }
        return RawValue::Float(value);
      }
    }
    // Null has been settled above, as Match requires, and nesting is counted from 0.
    std::optional<RawValue> coerced = Match(type, *given, 0);
    if (error_) return std::nullopt;
    return coerced;
  }

  // The value matched against the type; nullopt on error. Null where the
  // type allows it has been dealt with by the caller.
  std::optional<RawValue> Match(const TypeRef& type, const support::Value& value, int depth) {
    // Depth grows by one per list level and per input object field, so 256 levels below the
    // variable's own value are still accepted and the next one fails.
    if (depth > kMaxValueDepth) {
      Fail(messages::kTooDeep);
      return std::nullopt;
    }
    if (type.IsList()) {
      const TypeRef& item_type = *type.item;
      RawList items;
      // Shared by real arrays and single values. The index is pushed before the element is
      // examined and popped only after success, so a failed element leaves its index in the path.
      auto match_item = [&](const support::Value& item, size_t index) -> bool {
        path_.emplace_back(static_cast<int64_t>(index));
        if (item.IsNull()) {
          if (item_type.non_null) {
            Fail(messages::kCannotBeNull);
            return false;
          }
          items.emplace_back();
        } else {
          std::optional<RawValue> coerced = Match(item_type, item, depth + 1);
          if (!coerced) return false;
          items.push_back(std::move(*coerced));
        }
        path_.pop_back();
        return true;
      };
      // Each list level decides separately whether to wrap. For [[Int]], the input [1, [2]] gives
      // [[1], [2]]: the 1 is not an array and is wrapped by the inner Match, while [2] is taken as
      // it is.
      if (const support::Array* given = value.IfArray()) {
        items.reserve(given->size());
        for (size_t i = 0; i < given->size(); ++i) {
          if (!match_item((*given)[i], i)) return std::nullopt;
        }
      } else if (!match_item(value, 0)) {
        // A single value stands for a list of that one value.
        return std::nullopt;
      }
      return RawValue::List(std::move(items));
    }
    // Needed at every level, since the check in Variable covers the variable's own type but not
    // the types of fields inside input objects.
    const TypeDefinition* named = schema_.FindType(type.name);
    if (named == nullptr) {
      Fail(messages::kNotInputType);
      return std::nullopt;
    }
    switch (named->kind) {
      case TypeKind::kEnum:
        return Enum(*named, value);
      case TypeKind::kScalar:
        return Scalar(*named, value);
      case TypeKind::kInputObject:
        return InputObject(*named, value, depth);
      default:
        Fail(messages::kNotInputType);
        return std::nullopt;
    }
  }

  // An enum value is given as the text of its name in any letter case (or a
  // number's text) and counts as the name the schema writes, so that every
  // later step compares it exactly.
  std::optional<RawValue> Enum(const TypeDefinition& type, const support::Value& value) {
    const std::string* text = value.IfString();
    if (text == nullptr) text = value.IfNumber();
    if (text == nullptr) {
      Fail(messages::kEnumsIntsOrStrings);
      return std::nullopt;
    }
    // Compares without regard to case but returns the schema's spelling: "red" for the value RED
    // gives RED. The first match in schema order wins.
    for (const EnumValueDefinition& candidate : type.enum_values) {
      if (EqualFoldAscii(*text, candidate.name))
        return RawValue::String(std::string(candidate.name));
    }
    Fail(fmt::format(messages::kNotValidEnum, *text, type.name));
    return std::nullopt;
  }

  std::optional<RawValue> Scalar(const TypeDefinition& type, const support::Value& value) {
    const std::string_view name = type.name;
    const std::string* text = value.IfString();
    const std::string* number = value.IfNumber();
    const std::string* textual = text != nullptr ? text : number;
    // Dereferences text when there is no number, so it may be called only once ok has shown that
    // one of the two exists.
    auto keep = [&]() -> RawValue {
      return number != nullptr ? RawValue::Number(*number) : RawValue::String(*text);
    };
    bool ok = false;
    if (name == "ID" || name == "String") {
      ok = textual != nullptr;
    } else if (name == "Int") {
      // Tests that the text is readable and discards the number; keep then passes the original on,
      // so the string "42" for Int stays a string.
      ok = textual != nullptr && ReadsAsInt64(*textual);
    } else if (name == "Float") {
      double ignored = 0;
      ok = textual != nullptr && ReadsAsFloat64(*textual, ignored);
    } else if (name == "Boolean") {
      // Only a JSON boolean passes. The string "true" leaves ok false and ends in the failure
      // below.
      if (value.IsBool()) return RawValue::Bool(value.AsBool());
    } else if (!value.IsOpaque()) {
      // A scalar of the schema's own takes any value its codec takes.
      RawValue raw = ToRaw(value, 0);
      // Both a null pointer and an empty function mean that no check is made. Otherwise a returned
      // text is the refusal and becomes the error message.
      if (check_ != nullptr && *check_) {
        if (std::optional<std::string> refusal = (*check_)(name, raw)) {
          Fail(std::move(*refusal));
          return std::nullopt;
        }
      }
      return raw;
    }
    if (ok) return keep();
    Fail(fmt::format(messages::kCannotUse, KindName(value), name));
    return std::nullopt;
  }

  std::optional<RawValue> InputObject(const TypeDefinition& type, const support::Value& value,
                                      int depth) {
    const support::Object* given = value.IfObject();
    if (given == nullptr) {
      Fail(fmt::format(messages::kMustBeA, type.name));
      return std::nullopt;
    }
    // Runs ahead of the matching below, so an unknown field is reported before any bad value in
    // the same object.
    for (const support::Member& member : *given) {
      // Tolerated in the input, but not copied: the result is filled from the schema's field
      // definitions.
      if (member.name == "__typename") continue;
      if (type.FindInputField(member.name) == nullptr) {
        path_.emplace_back(member.name);
        Fail(messages::kUnknownField);
        return std::nullopt;
      }
    }
    RawMap members;
    for (const InputValueDefinition& field : type.input_fields) {
      path_.emplace_back(std::string(field.name));
      const support::Value* field_value = given->Find(field.name);
      if (field_value == nullptr) {
        // A missing field passes if it is nullable or has a usable default. It is left out of
        // members either way; the default is not filled in here.
        if (field.type->non_null && !UsableDefault(field)) {
          Fail(messages::kMustBeDefined);
          return std::nullopt;
        }
      } else if (field_value->IsNull()) {
        if (field.type->non_null) {
          Fail(messages::kCannotBeNull);
          return std::nullopt;
        }
        // Given as null is not the same as left out.
        members.Set(std::string(field.name), RawValue());
      } else {
        std::optional<RawValue> coerced = Match(*field.type, *field_value, depth + 1);
        if (!coerced) return std::nullopt;
        members.Set(std::string(field.name), std::move(*coerced));
      }
      path_.pop_back();
    }
    return RawValue::Map(std::move(members));
  }

  // Converts the default just to see whether it throws and drops the result. A required field
  // whose default cannot be converted is therefore treated as having none.
  static bool UsableDefault(const InputValueDefinition& field) {
    if (field.default_value == nullptr) return false;
    try {
      ConvertLiteral(*field.default_value, nullptr);
      return true;
    } catch (const ExecutionFailure&) {
      return false;
    }
  }

  // A value a custom scalar takes as it is; null past the depth bound, where
  // no scalar of a real schema looks.
  static RawValue ToRaw(const support::Value& value, int depth) {
    // Unlike Match, this cuts the value off with null instead of failing the variable.
    if (depth > kMaxValueDepth) return RawValue();
    switch (value.Type()) {
      case support::JsonType::kBool:
        return RawValue::Bool(value.AsBool());
      case support::JsonType::kNumber:
        return RawValue::Number(value.AsNumber());
      case support::JsonType::kString:
        return RawValue::String(value.AsString());
      case support::JsonType::kArray: {
        RawList items;
        items.reserve(value.AsArray().size());
        for (const support::Value& item : value.AsArray()) items.push_back(ToRaw(item, depth + 1));
        return RawValue::List(std::move(items));
      }
      case support::JsonType::kObject: {
        RawMap members;
        for (const support::Member& member : value.AsObject()) {
          members.Set(member.name, ToRaw(member.value, depth + 1));
        }
        return RawValue::Map(std::move(members));
      }
      // Scalar turns away an opaque value at the top, so one can arrive here only from within an
      // array or object, where it becomes null.
      case support::JsonType::kNull:
      case support::JsonType::kOpaque:
        break;
    }
    return RawValue();
  }

  // Keeps the first error and copies the path as it stands, so it must be called before the
  // failing step is popped.
  void Fail(std::string message) {
    if (!error_) error_ = VariableError{std::move(message), path_};
  }
  void Fail(std::string_view message) { Fail(std::string(message)); }

  const Schema& schema_;
  const ScalarCheck* check_;
  // Steps from the variable root to the value being examined: names for variables and fields,
  // integers for list positions.
  std::vector<VariablePathStep> path_;
  std::optional<VariableError> error_;
};

}  // namespace

CoercedVariables CoerceVariables(const Schema& schema, const OperationDefinition& operation,
                                 const support::Object* values, const ScalarCheck* check) {
  // A fresh Coercer per call keeps the path and error of one operation from reaching the next.
  return Coercer(schema, check).Run(operation, values);
}

}  // namespace orv::gql
