#pragma once

#include <string_view>

// Every text of the execution layer that can reach a client. The {} places
// are filled with fmt.
namespace orv::generated::messages {

// __schema or __type while introspection is disabled.
inline constexpr std::string_view kIntrospectionDisabled = "introspection disabled";
// A non-null type reference that has no type view.
inline constexpr std::string_view kElementNull =
    "the requested element is null which the schema does not allow";

}  // namespace orv::generated::messages
