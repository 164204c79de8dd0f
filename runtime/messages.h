#pragma once

#include <string_view>

// Every text of the runtime that can reach a client (or standard error in
// place of one). The {} places are filled with fmt.
namespace orv::runtime::messages {

// What a caught failure becomes for the client (the default recover function).
inline constexpr std::string_view kInternalSystemError = "internal system error";
// A non-null field whose resolution yielded no value at all.
inline constexpr std::string_view kMustNotBeNull = "must not be null";
// A Float that JSON cannot carry: NaN, Infinity or -Infinity fills {}.
inline constexpr std::string_view kNotFinite = "Float cannot represent the non-finite value {}";
// An enum value outside its enum's values: the number, then the enum's name.
inline constexpr std::string_view kNotAnEnumValue = "{} is not a value of the enum {}";
// A field middleware handed back a value of another type than the field's.
inline constexpr std::string_view kUnexpectedResultType =
    "unexpected result type {} from the field middleware, expected {}";
// Our own guard against unbounded recursion: fragments can nest selection
// sets far deeper than the parser's limit on one text.
inline constexpr std::string_view kTooDeep =
    "the query nests fields more than {} levels deep; this field is not resolved";
// The failure of a selection set that meets a name its type lacks; the
// quoted name follows.
inline constexpr std::string_view kUnknownField = "unknown field ";
// A child-field lookup of a scalar or enum field; the type's name fills {}.
inline constexpr std::string_view kNoChildFields = "field of type {} does not have child fields";
// Input decoders of the built-in scalars; the name of the raw value's kind
// fills {}.
inline constexpr std::string_view kNotAString = "{} is not a string";
inline constexpr std::string_view kNotABool = "{} is not a bool";
// A child-field lookup asked for a name its type lacks: the quoted name, then
// the type's name.
inline constexpr std::string_view kNoFieldNamed = "no field named {} was found under type {}";
// Exec of an operation that is not a query.
inline constexpr std::string_view kUnsupportedOperation = "unsupported GraphQL operation";
// Exec without an operation context, or with one that chose no operation
// (failures: the endpoint answers "internal system error").
inline constexpr std::string_view kMissingOperationContext = "missing operation context";
inline constexpr std::string_view kMissingOperation = "the operation context holds no operation";
// A schema that lacks a type its executable schema runs; the name fills {}.
inline constexpr std::string_view kMissingType = "the schema lacks the type {}";
// __schema or __type while introspection is disabled.
inline constexpr std::string_view kIntrospectionDisabled = "introspection disabled";
// A non-null type reference that has no type view.
inline constexpr std::string_view kElementNull =
    "the requested element is null which the schema does not allow";

}  // namespace orv::runtime::messages
