#pragma once

// The points that the generated functions fill in, named, and the child-field
// lookups of the object types.

#include <string_view>

#include "runtime/context.h"

namespace orv::generated {

class executionContext;

// The names of the introspection object types.
inline constexpr std::string_view kSchema = "__Schema";
inline constexpr std::string_view kType = "__Type";
inline constexpr std::string_view kField = "__Field";
inline constexpr std::string_view kInputValue = "__InputValue";
inline constexpr std::string_view kEnumValue = "__EnumValue";
inline constexpr std::string_view kDirective = "__Directive";

// Whether a null answer of the field makes its object null.
inline constexpr bool kNonNull = true;
inline constexpr bool kNullable = false;
// The is-method flag: a computed value or a stored attribute.
inline constexpr bool kMethod = true;
inline constexpr bool kComputed = true;
inline constexpr bool kAttribute = false;
// The is-resolver flag: the value comes from the application's resolvers.
inline constexpr bool kResolver = true;
inline constexpr bool kNotResolver = false;

// The child-field lookups of fields typed with these object types.
runtime::ChildLookup HumanLookup(const executionContext* ec);
runtime::ChildLookup SchemaLookup(const executionContext* ec);
runtime::ChildLookup TypeLookup(const executionContext* ec);
runtime::ChildLookup FieldLookup(const executionContext* ec);
runtime::ChildLookup InputValueLookup(const executionContext* ec);
runtime::ChildLookup EnumValueLookup(const executionContext* ec);
runtime::ChildLookup DirectiveLookup(const executionContext* ec);

}  // namespace orv::generated
