/*
 * Format strings, one for each schema check that can fail, kept as compile-time constants that all
 * including files share. fmt fills the places from left to right, so the order of the arguments at
 * a call is part of each message's contract. Swapping two names still compiles and gives a
 * sentence that blames the wrong one.
 */
#pragma once

#include <string_view>

// The schema loader's texts: start-up errors of a schema that cannot be
// served. The {} places are filled with fmt.
namespace orv::gql::messages {

// The quotes, and the "@" in directive messages, belong to the text, so arguments are bare names.
inline constexpr std::string_view kDuplicateType = "There can be only one type named \"{}\".";
inline constexpr std::string_view kDuplicateDirective =
    "There can be only one directive named \"@{}\".";
inline constexpr std::string_view kDuplicateField = "Field \"{}.{}\" can only be defined once.";
// The argument's name comes first and its owner second, the reverse of the field and enum value
// messages, which print "owner.name".
inline constexpr std::string_view kDuplicateArgument =
    "Argument \"{}\" of \"{}\" can only be defined once.";
inline constexpr std::string_view kDuplicateEnumValue =
    "Enum value \"{}.{}\" can only be defined once.";
inline constexpr std::string_view kDuplicateInterface =
    "Type \"{}\" can only implement \"{}\" once.";
inline constexpr std::string_view kDuplicateMember = "Union \"{}\" can only include \"{}\" once.";
inline constexpr std::string_view kUnknownType = "Unknown type \"{}\".";
inline constexpr std::string_view kUnknownDirective = "Unknown directive \"@{}\".";
// No place for the kind is needed here: an input object is the one kind that
// TypeDefinition::IsOutputType refuses.
inline constexpr std::string_view kNotOutputType =
    "The type of \"{}\" must be an output type, but \"{}\" is an input object.";
// The last place follows "is", so it takes a phrase with its own article, such as "an object
// type". The other messages ending in "is {}." read the same way.
inline constexpr std::string_view kNotInputType =
    "The type of \"{}\" must be an input type, but \"{}\" is {}.";
inline constexpr std::string_view kNotInterface =
    "Type \"{}\" can only implement interfaces, but \"{}\" is {}.";
inline constexpr std::string_view kNotObjectMember =
    "Union \"{}\" can only include object types, but \"{}\" is {}.";
inline constexpr std::string_view kReservedName =
    "Name \"{}\" must not begin with \"__\", which is reserved for introspection.";
// An object or interface type and one of its interfaces.
inline constexpr std::string_view kMissingInterfaceField =
    "Type \"{}\" must have the field \"{}\" of its interface \"{}\".";
// Order: type, field, expected type, interface, actual type. For example: Field "Dog.owner" must
// be of type "Person" of its interface "Pet" or a subtype of it, but it is "String".
inline constexpr std::string_view kInterfaceFieldType =
    "Field \"{}.{}\" must be of type \"{}\" of its interface \"{}\" or a subtype of it, but it is "
    "\"{}\".";
inline constexpr std::string_view kMissingInterfaceArgument =
    "Field \"{}.{}\" must take the argument \"{}: {}\" of its interface \"{}\".";
inline constexpr std::string_view kRequiredExtraArgument =
    "Argument \"{}\" of \"{}.{}\" must not be required, as the field of its interface \"{}\" "
    "has no such argument.";
// With Dog implementing Pet, and Pet implementing Node, the arguments are Dog, Node, Pet: the
// missing interface comes before the one that demands it.
inline constexpr std::string_view kMissingTransitiveInterface =
    "Type \"{}\" must implement \"{}\", which its interface \"{}\" implements.";
inline constexpr std::string_view kDuplicateSchema = "There can be only one schema definition.";
inline constexpr std::string_view kDuplicateRoot = "There can be only one {} type in the schema.";
inline constexpr std::string_view kRootNotObject =
    "The {} root type \"{}\" must be an object type, but it is {}.";
inline constexpr std::string_view kExtendUnknown =
    "Cannot extend type \"{}\" because it is not defined.";
inline constexpr std::string_view kExtendWrongKind = "Cannot extend type \"{}\" as {}: it is {}.";

}  // namespace orv::gql::messages
