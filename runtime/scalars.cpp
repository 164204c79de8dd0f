/*
 * Decodes raw input values into strings and booleans, converting between kinds where a text or
 * truth value can be had. ID and String share one conversion and differ only over number text. A
 * refused kind is returned, not thrown, as an error bound to the current path.
 */
#include "runtime/scalars.h"

#include <fmt/format.h>

#include "runtime/messages.h"
#include "runtime/pipeline.h"

namespace orv::runtime {
namespace {

using Kind = gql::RawValue::Kind;

// The text form of a raw value for ID and String; the JSON number text is
// taken by ID and refused by String.
Fallible<std::string> TextOf(const Context& ctx, const gql::RawValue& v, bool accept_number_text) {
  switch (v.GetKind()) {
    case Kind::kString: {
      // Copied once, straight into the result.
      Fallible<std::string> text;
      text.value = v.AsString();
      return text;
    }
    case Kind::kInt:
      return {fmt::format("{}", v.AsInt()), std::nullopt};
    case Kind::kNumber:
      if (accept_number_text) return {v.AsNumber(), std::nullopt};
      break;
    // Fixed notation keeps six decimals: 1.5 becomes "1.500000", and 0.0000001 becomes "0.000000".
    case Kind::kFloat:
      return {fmt::format("{:f}", v.AsFloat()), std::nullopt};
    case Kind::kBool:
      return {v.AsBool() ? "true" : "false", std::nullopt};
    // Null turns into ordinary text without an error, so the result cannot be told from the string
    // "null".
    case Kind::kNull:
      return {"null", std::nullopt};
    case Kind::kList:
    case Kind::kMap:
      break;
  }
  return {{}, InputError(ctx, fmt::format(messages::kNotAString, gql::RawKindName(v.GetKind())))};
}

}  // namespace

Fallible<std::string> UnmarshalID(const Context& ctx, const gql::RawValue& v) {
  return TextOf(ctx, v, true);
}

Fallible<std::string> UnmarshalString(const Context& ctx, const gql::RawValue& v) {
  return TextOf(ctx, v, false);
}

Fallible<bool> UnmarshalBoolean(const Context& ctx, const gql::RawValue& v) {
  if (v.GetKind() == Kind::kBool) return {v.AsBool(), std::nullopt};
  if (v.GetKind() == Kind::kString) {
    const std::string& text = v.AsString();
    // The length test comes first and bounds the indexing below. "TRUE" gives true; "yes", "1" and
    // an empty string give false without an error.
    bool is_true = text.size() == 4;
    for (size_t i = 0; is_true && i < 4; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      is_true = c == "true"[i];
    }
    return {is_true, std::nullopt};
  }
  return {false, InputError(ctx, fmt::format(messages::kNotABool, gql::RawKindName(v.GetKind())))};
}

}  // namespace orv::runtime
