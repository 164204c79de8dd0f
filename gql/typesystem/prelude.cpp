/*
 * Holds the engine's own declarations as schema text, so that they go through the same loader as a
 * user's schema instead of being built by hand. PreludeText gives the bare text, and PreludeSource
 * wraps it with its name and the built-in mark for loading. Both hand out views of one constant,
 * so nothing is copied and the views stay valid for the whole run.
 */
#include "gql/typesystem/prelude.h"

namespace orv::gql {
namespace {

constexpr std::string_view kPrelude = R"graphql(
"A signed whole number without a fractional part, between -(2^31) and 2^31 - 1."
scalar Int

"A signed double-precision fractional number, as specified by [IEEE 754](https://en.wikipedia.org/wiki/IEEE_754)."
scalar Float

"Textual data, a sequence of UTF-8 characters; most often free-form text meant for people to read."
scalar String

"Either true or false."
scalar Boolean

"A unique identifier, often used to fetch an object again or as the key of a cache. It is written in JSON as a String, but it is not meant to be read by people. As an input, any string or integer is accepted as an ID."
scalar ID

type __Schema {
  description: String
  types: [__Type!]!
  queryType: __Type!
  mutationType: __Type
  subscriptionType: __Type
  directives: [__Directive!]!
}

type __Type {
  kind: __TypeKind!
  name: String
  description: String
  fields(includeDeprecated: Boolean = false): [__Field!]
  interfaces: [__Type!]
  possibleTypes: [__Type!]
  enumValues(includeDeprecated: Boolean = false): [__EnumValue!]
  inputFields: [__InputValue!]
  ofType: __Type
  specifiedByURL: String
}

type __Field {
  name: String!
  description: String
  args: [__InputValue!]!
  type: __Type!
  isDeprecated: Boolean!
  deprecationReason: String
}

type __InputValue {
  name: String!
  description: String
  type: __Type!
  defaultValue: String
}

type __EnumValue {
  name: String!
  description: String
  isDeprecated: Boolean!
  deprecationReason: String
}

type __Directive {
  name: String!
  description: String
  locations: [__DirectiveLocation!]!
  args: [__InputValue!]!
  isRepeatable: Boolean!
}

enum __TypeKind {
  SCALAR
  OBJECT
  INTERFACE
  UNION
  ENUM
  INPUT_OBJECT
  LIST
  NON_NULL
}

enum __DirectiveLocation {
  QUERY
  MUTATION
  SUBSCRIPTION
  FIELD
  FRAGMENT_DEFINITION
  FRAGMENT_SPREAD
  INLINE_FRAGMENT
  VARIABLE_DEFINITION
  SCHEMA
  SCALAR
  OBJECT
  FIELD_DEFINITION
  ARGUMENT_DEFINITION
  INTERFACE
  UNION
  ENUM
  ENUM_VALUE
  INPUT_OBJECT
  INPUT_FIELD_DEFINITION
}

"May be given on fields, fragment spreads and inline fragments: includes them only when the `if` argument is true."
directive @include(if: Boolean!) on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT

"May be given on fields, fragment spreads and inline fragments: leaves them out when the `if` argument is true."
directive @skip(if: Boolean!) on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT

"Used in the type system definition language to mark parts of the schema as deprecated: fields, arguments, input fields and enum values."
directive @deprecated(reason: String = "No longer supported") on FIELD_DEFINITION | ARGUMENT_DEFINITION | INPUT_FIELD_DEFINITION | ENUM_VALUE

"Used in the type system definition language to give the URL of the document that defines how a custom scalar behaves."
directive @specifiedBy(url: String!) on SCALAR
)graphql";

}  // namespace

std::string_view PreludeText() {
  return kPrelude;
}

Source PreludeSource() {
  // The fields follow the order of Source: name, text, built_in. The true is what lets this text
  // declare names beginning with "__"; without it the loader's check on reserved names would
  // refuse types such as __Schema.
  return {kPreludeName, kPrelude, true};
}

}  // namespace orv::gql
