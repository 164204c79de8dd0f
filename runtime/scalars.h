#pragma once

// The built-in scalars of every schema: their input decoders and output
// marshalers, which the generated decoders and marshalers of a schema call.

#include <optional>
#include <string>
#include <string_view>

#include "gql/execution/raw_value.h"
#include "runtime/context.h"
#include "runtime/marshal.h"

namespace orv::runtime {

// ID takes a string, an integer, a JSON number text, a float, a boolean or
// null as its text form; String the same but a JSON number text.
Fallible<std::string> UnmarshalID(const Context& ctx, const gql::RawValue& v);
Fallible<std::string> UnmarshalString(const Context& ctx, const gql::RawValue& v);
// A boolean, or a string: true when it is "true" in any case.
Fallible<bool> UnmarshalBoolean(const Context& ctx, const gql::RawValue& v);

inline const Marshaled* MarshalID(const Context& ctx, std::string_view v) {
  return MarshalString(*ctx.arena, v);
}
inline const Marshaled* MarshalStringOrNull(const Context& ctx, std::optional<std::string_view> v) {
  if (!v.has_value()) return Null();
  return MarshalString(*ctx.arena, *v);
}

}  // namespace orv::runtime
