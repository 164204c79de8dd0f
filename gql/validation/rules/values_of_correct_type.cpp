/*
 * Checks literals in a document against the type expected at their place and reports those that do
 * not fit. The rule skips values whose type is unknown and hands the others to a short-lived
 * Checker, whose Check decides from the literal's kind and the named type's definition. Object
 * literals go on to CheckObject, and other misfits mostly to Mismatch, which words the message.
 * Items and fields inside a literal come as events of their own, so Check judges one level at a
 * time, apart from ConvertsToPlain, which descends through the whole literal.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gql/language/text.h"
#include "gql/validation/messages.h"
#include "gql/validation/rule.h"

namespace orv::gql::validation::rules {
namespace {

bool IsBuiltInScalar(std::string_view name) {
  return name == "Int" || name == "Float" || name == "String" || name == "Boolean" || name == "ID";
}

// A decimal integer with an optional sign, nothing else.
bool ReadsAsInteger(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    text.remove_prefix(1);
  }
  // Catches a lone sign as well as an empty text, which the loop below would otherwise accept.
  if (text.empty()) {
    return false;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

template <class Int>
bool FitsInteger(std::string_view text) {
  // std::from_chars takes a minus but no plus sign, so +5 would fail without this.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  }
  Int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests count: the error catches overflow, such as 2147483648 for int32_t, and the end
  // pointer catches trailing text such as 12x.
  return error == std::errc() && end == text.data() + text.size();
}

bool FitsDouble(std::string_view text) {
  // std::strtod needs a terminated string, which a view does not promise. Overflow comes back as
  // infinity, so 1e400 fails, while a number too small for a double still passes.
  std::string copy(text);
  double value = std::strtod(copy.c_str(), nullptr);
  return !std::isinf(value);
}

// Whether the literal turns into a plain value: integers within 64 bits,
// floats within a double, lists and objects item by item. Values nest no
// deeper than the parser allows.
bool ConvertsToPlain(const Value& value) {
  switch (value.kind) {
    case ValueKind::kInt:
      return FitsInteger<int64_t>(value.text);
    case ValueKind::kFloat:
      return FitsDouble(value.text);
    case ValueKind::kList:
      for (const Value* item : value.items) {
        if (!ConvertsToPlain(*item)) {
          return false;
        }
      }
      return true;
    case ValueKind::kObject:
      for (const ObjectField* field : value.fields) {
        if (!ConvertsToPlain(*field->value)) {
          return false;
        }
      }
      return true;
    default:
      return true;
  }
}

template <class Items, class Name>
std::vector<std::string_view> Names(const Items& items, Name name) {
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const auto& item : items) {
    names.push_back(name(item));
  }
  return names;
}

std::vector<std::string_view> EnumValueNames(const TypeDefinition& type) {
  return Names(type.enum_values, [](const EnumValueDefinition& value) { return value.name; });
}

// Lives for a single event: it keeps references to the reporter and to parts of the event, and its
// constructor needs expected and definition to be non-null.
class Checker {
 public:
  Checker(const Reporter& reporter, const ValueEvent& event)
      : reporter_(reporter),
        value_(event.value),
        expected_(*event.expected),
        definition_(*event.definition) {}

  void Check() {
    // Comes before the custom scalar exit, so null is reported for a non-null custom scalar too.
    if (value_.kind == ValueKind::kNull && expected_.non_null) {
      Report(fmt::format(messages::kExpectedValueOfType, ExpectedText(), "null"));
      return;
    }
    // A scalar that the schema adds accepts any other literal, even an integer beyond 64 bits.
    if (definition_.kind == TypeKind::kScalar && !IsBuiltInScalar(definition_.name)) {
      return;
    }
    if (!ConvertsToPlain(value_)) {
      Mismatch();
    }
    // This is the named type inside any list wrappers, so 5 passes where [Int] is expected: a
    // single item may stand for a list.
    const std::string_view name = definition_.name;
    const bool is_enum = definition_.kind == TypeKind::kEnum;
    switch (value_.kind) {
      case ValueKind::kVariable:
      case ValueKind::kNull:
        // Null gets this far only for a nullable type, and a variable's type is compared by
        // kVariablesInAllowedPosition.
        return;
      case ValueKind::kInt:
        if (name == "Int" || name == "Float" || name == "ID") {
          return;
        }
        break;
      case ValueKind::kFloat:
        if (name == "Float") {
          return;
        }
        break;
      case ValueKind::kString:
      case ValueKind::kBlockString:
        if (is_enum) {
          reporter_.Report(
              fmt::format(messages::kEnumNonEnumValue, ExpectedText(), ValueText(value_)),
              Suggest(messages::kDidYouMeanEnumValue, value_.text, EnumValueNames(definition_)),
              value_.position);
          return;
        }
        if (name == "String" || name == "ID") {
          return;
        }
        break;
      case ValueKind::kBoolean:
        if (name == "Boolean") {
          return;
        }
        break;
      case ValueKind::kEnum:
        if (is_enum) {
          if (definition_.FindEnumValue(value_.text) != nullptr) {
            return;
          }
          reporter_.Report(
              fmt::format(messages::kEnumValueMissing, ValueText(value_), ExpectedText()),
              Suggest(messages::kDidYouMeanEnumValue, value_.text, EnumValueNames(definition_)),
              value_.position);
          return;
        }
        break;
      case ValueKind::kList:
        if (expected_.IsList()) {
          return;
        }
        break;
      case ValueKind::kObject:
        CheckObject();
        return;
    }
    Mismatch();
  }

 private:
  void CheckObject() {
    // A field given as null counts as present; the event for that null value reports it when the
    // field is non-null.
    const auto present = [&](std::string_view field_name) {
      for (const ObjectField* field : value_.fields) {
        if (field->name == field_name) {
          return true;
        }
      }
      return false;
    };
    for (const InputValueDefinition& field : definition_.input_fields) {
      if (!field.type->non_null || field.default_value != nullptr || present(field.name)) {
        continue;
      }
      // A missing field has no place of its own, so the report points at the object.
      Report(fmt::format(messages::kRequiredInputField, definition_.name, field.name,
                         TypeText(*field.type)));
    }
    for (const ObjectField* field : value_.fields) {
      if (definition_.FindInputField(field->name) != nullptr) {
        continue;
      }
      reporter_.Report(fmt::format(messages::kUnknownInputField, field->name, definition_.name),
                       Suggest(messages::kDidYouMean, field->name,
                               Names(definition_.input_fields,
                                     [](const InputValueDefinition& input) { return input.name; })),
                       field->position);
    }
  }

  // The message for a value that does not fit, chosen by the expected type's
  // text.
  void Mismatch() {
    const std::string& expected = ExpectedText();
    const std::string text = ValueText(value_);
    // These tests compare the whole type text, so [Int] matches none of them and gets the general
    // message at the end, while a list of an enum type is caught by its definition.
    if (expected == "ID" || expected == "ID!") {
      Report(fmt::format(messages::kIdMismatch, text));
    } else if (expected == "Int" || expected == "Int!") {
      // 99999999999999999999 reads as an integer but does not fit 32 bits and gets the range
      // message; 1.5 does not read as one and gets the plain mismatch.
      const bool out_of_range = ReadsAsInteger(value_.text) && !FitsInteger<int32_t>(value_.text);
      Report(out_of_range ? fmt::format(messages::kIntOutOfRange, text)
                          : fmt::format(messages::kIntMismatch, text));
    } else if (expected == "Float" || expected == "Float!") {
      Report(fmt::format(messages::kFloatMismatch, text));
    } else if (expected == "String" || expected == "String!" || expected == "[String]") {
      Report(fmt::format(messages::kStringMismatch, text));
    } else if (expected == "Boolean" || expected == "Boolean!") {
      Report(fmt::format(messages::kBooleanMismatch, text));
    } else if (definition_.kind == TypeKind::kEnum) {
      Report(fmt::format(messages::kEnumNonEnumValue, expected, text));
    } else {
      Report(fmt::format(messages::kExpectedValueOfType, expected, text));
    }
  }

  const std::string& ExpectedText() {
    // Built on first use, because a value that fits needs no text, and then kept for later
    // reports.
    if (expected_text_.empty()) {
      expected_text_ = TypeText(expected_);
    }
    return expected_text_;
  }

  void Report(std::string message) { reporter_.Report(std::move(message), value_.position); }

  const Reporter& reporter_;
  const Value& value_;
  const TypeRef& expected_;
  const TypeDefinition& definition_;
  std::string expected_text_;
};

}  // namespace

extern const Rule kValuesOfCorrectType =
    MakeRule("ValuesOfCorrectType", [](const RuleRun& rule, const ValueEvent& event) {
      if (event.expected == nullptr || event.definition == nullptr) {
        return;
      }
      Checker(rule.reporter, event).Check();
    });

}  // namespace orv::gql::validation::rules
