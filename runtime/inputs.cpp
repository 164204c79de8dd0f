/*
 * Decodes raw argument values into C++ scalars and builds the errors for values that do not fit.
 * Each scalar decoder first tests the kind of the raw value, then tries the text forms it accepts,
 * and falls through to one refusal that names the value or its kind. The remaining functions serve
 * the header's templates: they check the member names of input objects, phrase null and enum
 * errors, and copy raw arguments for later decoding.
 */
#include "runtime/inputs.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "gql/execution/messages.h"
#include "runtime/scalars.h"

namespace orv::runtime {
namespace {

using Kind = gql::RawValue::Kind;

// "cannot use value 1.5 as Int" for numbers, "cannot use string as Int" for
// other values: the texts of variable coercion.
GqlError CannotUse(const Context& ctx, const gql::RawValue& v, std::string_view type_name) {
  // The map case breaks out to the return below the switch, which gives the function a result on
  // every path without a default label.
  switch (v.GetKind()) {
    case Kind::kInt:
      return InputError(ctx, fmt::format(gql::messages::kCannotUseValue, v.AsInt(), type_name));
    case Kind::kFloat:
      return InputError(ctx, fmt::format(gql::messages::kCannotUseValue, v.AsFloat(), type_name));
    case Kind::kNumber:
      return InputError(ctx, fmt::format(gql::messages::kCannotUseValue, v.AsNumber(), type_name));
    case Kind::kNull:
      return InputError(
          ctx, fmt::format(gql::messages::kCannotUse, gql::messages::kKindNull, type_name));
    case Kind::kBool:
      return InputError(
          ctx, fmt::format(gql::messages::kCannotUse, gql::messages::kKindBool, type_name));
    case Kind::kString:
      return InputError(
          ctx, fmt::format(gql::messages::kCannotUse, gql::messages::kKindString, type_name));
    case Kind::kList:
      return InputError(
          ctx, fmt::format(gql::messages::kCannotUse, gql::messages::kKindSlice, type_name));
    case Kind::kMap:
      break;
  }
  return InputError(ctx,
                    fmt::format(gql::messages::kCannotUse, gql::messages::kKindMap, type_name));
}

// On false, out keeps its earlier value, so a caller may read it only after true.
bool ReadInt32(int64_t value, int32_t& out) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  out = static_cast<int32_t>(value);
  return true;
}

// The text of a number as variable coercion reads it: a JSON number's, or a
// text's without a leading '+'.
bool NumberText(const gql::RawValue& v, std::string_view& text) {
  if (v.GetKind() == Kind::kNumber) {
    text = v.AsNumber();
    return true;
  }
  if (v.GetKind() != Kind::kString) return false;
  text = v.AsString();
  // std::from_chars accepts no leading plus sign, so one is dropped here: "+5" reads as 5, while
  // "++5" still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return true;
}

// Succeeds only if the number uses up the whole text. For an integer T, "12abc" stops at the 'a'
// and "1.5" at the point, so ptr is short of end and both are refused.
template <class T>
bool ReadsWhole(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// Coercion lets through 64-bit integers and texts that read as one; Int is 32
// bits, so the rest is refused here, at the argument.
Fallible<int32_t> IntInput::Decode(const Context& ctx, const gql::RawValue& v) {
  int32_t out = 0;
  // An integer outside the 32-bit range, such as 2147483648, fails here and again below, because
  // NumberText takes no kInt; it ends in the refusal with its value in the message.
  if (v.GetKind() == Kind::kInt && ReadInt32(v.AsInt(), out)) return Decoded(out);
  std::string_view text;
  int64_t value = 0;
  if (NumberText(v, text) && ReadsWhole(text, value) && ReadInt32(value, out)) {
    return Decoded(out);
  }
  return Refused<int32_t>(CannotUse(ctx, v, "Int"));
}

Fallible<double> FloatInput::Decode(const Context& ctx, const gql::RawValue& v) {
  if (v.GetKind() == Kind::kFloat) return Decoded(v.AsFloat());
  // A double holds integers exactly up to 2^53; larger ones may be rounded to a neighbour.
  if (v.GetKind() == Kind::kInt) return Decoded(static_cast<double>(v.AsInt()));
  std::string_view text;
  double value = 0;
  if (NumberText(v, text) && ReadsWhole(text, value)) return Decoded(value);
  return Refused<double>(CannotUse(ctx, v, "Float"));
}

Fallible<bool> BooleanInput::Decode(const Context& ctx, const gql::RawValue& v) {
  if (v.GetKind() == Kind::kBool) return Decoded(v.AsBool());
  return Refused<bool>(CannotUse(ctx, v, "Boolean"));
}

Fallible<std::string> IDInput::Decode(const Context& ctx, const gql::RawValue& v) {
  // The kinds are tested before UnmarshalID so that a float, boolean, null, list or map gets the
  // refusal worded for ID.
  if (v.GetKind() == Kind::kString || v.GetKind() == Kind::kInt || v.GetKind() == Kind::kNumber) {
    return UnmarshalID(ctx, v);
  }
  return Refused<std::string>(CannotUse(ctx, v, "ID"));
}

Fallible<std::string> StringInput::Decode(const Context& ctx, const gql::RawValue& v) {
  if (v.GetKind() == Kind::kString) return UnmarshalString(ctx, v);
  return Refused<std::string>(CannotUse(ctx, v, "String"));
}

GqlError CannotBeNull(const Context& ctx) {
  return InputError(ctx, std::string(gql::messages::kCannotBeNull));
}

GqlError MustBeDefined(const Context& ctx) {
  return InputError(ctx, std::string(gql::messages::kMustBeDefined));
}

ArgumentMap KeepRawArguments(const gql::RawArgs& raw) {
  ArgumentMap map;
  for (const gql::RawArgument& argument : raw) {
    gql::RawValue value = argument.Value();
    map.Set(argument.name, std::move(value));
  }
  return map;
}

const gql::RawMap* InputObjectMembers(const Context& ctx, const gql::RawValue& v,
                                      std::string_view type_name,
                                      std::span<const std::string_view> fields,
                                      std::optional<GqlError>& error) {
  if (v.GetKind() != Kind::kMap) {
    error = InputError(ctx, fmt::format(gql::messages::kMustBeA, type_name));
    return nullptr;
  }
  // The returned pointer refers into v, so v must outlive its use. The first unknown member ends
  // the check, and its name becomes the last step of the error's path.
  const gql::RawMap& members = v.AsMap();
  for (const gql::RawMember& member : members) {
    bool known = false;
    for (std::string_view field : fields) known = known || field == member.name;
    if (!known) {
      PathContext position;
      position.name = member.name;
      error = InputError(ctx.WithPath(position), std::string(gql::messages::kUnknownField));
      return nullptr;
    }
  }
  return &members;
}

GqlError NotAValidEnum(const Context& ctx, const gql::RawValue& v, std::string_view type_name) {
  // A JSON number is quoted by its text, as a string is below; the other kinds share a general
  // message without the value.
  if (v.GetKind() == Kind::kNumber) {
    return InputError(ctx, fmt::format(gql::messages::kNotValidEnum, v.AsNumber(), type_name));
  }
  if (v.GetKind() != Kind::kString) {
    return InputError(ctx, std::string(gql::messages::kEnumsIntsOrStrings));
  }
  return InputError(ctx, fmt::format(gql::messages::kNotValidEnum, v.AsString(), type_name));
}

gql::RawValue RawObject(std::initializer_list<std::pair<std::string_view, gql::RawValue>> members) {
  gql::RawMap map;
  // Elements of an initializer_list are const, so each value is copied rather than moved.
  for (const auto& [name, value] : members) map.Set(std::string(name), value);
  return gql::RawValue::Map(std::move(map));
}

}  // namespace orv::runtime
