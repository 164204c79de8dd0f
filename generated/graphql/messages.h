#pragma once

#include <string_view>

// Every text of the execution layer that can reach a client. The {} places
// are filled with fmt.
namespace orv::generated::messages {

// Exec of an operation that is not a query.
inline constexpr std::string_view kUnsupportedOperation = "unsupported GraphQL operation";
// Exec without an operation context, or with one that chose no operation
// (failures: the endpoint answers "internal system error").
inline constexpr std::string_view kMissingOperationContext = "missing operation context";
inline constexpr std::string_view kMissingOperation = "the operation context holds no operation";
// __schema or __type while introspection is disabled.
inline constexpr std::string_view kIntrospectionDisabled = "introspection disabled";
// A non-null type reference that has no type view.
inline constexpr std::string_view kElementNull =
    "the requested element is null which the schema does not allow";
// Input decoders; the name of the raw value's kind fills {}.
inline constexpr std::string_view kNotAString = "{} is not a string";
inline constexpr std::string_view kNotABool = "{} is not a bool";
// A child-field lookup asked for a name its type lacks: the quoted name, then
// the type's name.
inline constexpr std::string_view kNoFieldNamed = "no field named {} was found under type {}";

}  // namespace orv::generated::messages
