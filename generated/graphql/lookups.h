#pragma once

// The points that the generated functions fill in, named, and the child-field
// lookup of the schema's object types.

#include "runtime/context.h"

namespace orv::generated {

class executionContext;

// Whether a null answer of the field makes its object null.
inline constexpr bool kNonNull = true;
inline constexpr bool kNullable = false;
// The is-method flag: a computed value or a stored attribute.
inline constexpr bool kMethod = true;
inline constexpr bool kAttribute = false;
// The is-resolver flag: the value comes from the application's resolvers.
inline constexpr bool kResolver = true;
inline constexpr bool kNotResolver = false;

// The child-field lookups of fields typed with these object types.
runtime::ChildLookup HumanLookup(const executionContext* ec);

}  // namespace orv::generated
