#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gql/language/position.h"
#include "gql/typesystem/schema.h"

// What orv-gen writes for a schema, in C++ names: the object types with
// their fields and the marshalers they need. MakePlan refuses what the
// runtime cannot run yet, so that a plan always gives code that compiles.
namespace orv::gen {

// A scalar that fields marshal, with its nullability.
struct OutputScalar {
  std::string name;  // "ID", "String" or "Boolean"
  bool non_null = true;

  friend auto operator<=>(const OutputScalar&, const OutputScalar&) = default;

  bool IsText() const { return name != "Boolean"; }
  // "marshalNID2string", "marshalOBoolean2bool".
  std::string Marshaler() const;
  // What the marshaler takes: the value, or for a nullable one a pointer to
  // the record's member.
  std::string_view ValueType() const;
  // The record's member.
  std::string_view MemberType() const;
};

// How an input type reference is decoded and what C++ type it gives.
struct InputRef {
  std::string type_text;  // "[Int!]"
  // The decoder of the whole reference, an alias of inputs.h
  // ("DecodeOLN_Int" for [Int!]: nullable, list, non-null, Int).
  std::string decoder;
  // The decoder without the outer nullability ("DecodeLN_Int"; the one an
  // input field's Omittable wraps).
  std::string inner_decoder;
  std::string cpp_type;        // "std::optional<std::vector<int32_t>>"
  std::string inner_cpp_type;  // "std::vector<int32_t>"
  bool non_null = false;
  // Whether a parameter of the type is passed as a const reference.
  bool by_reference = false;
};

// An argument of a field with typed arguments.
struct ArgumentPlan {
  std::string name;       // "first"
  std::string parameter;  // the C++ parameter's name
  InputRef type;
};

// A field of an input object: its record's member and its default value as
// a C++ expression of a gql::RawValue (empty: none).
struct InputFieldPlan {
  std::string name;
  std::string member;
  InputRef type;
  std::string default_value;
};

struct InputObjectPlan {
  std::string name;
  std::vector<InputFieldPlan> fields;
};

// A custom scalar and the C++ type and codec functions its --scalar option
// names: parse(const gql::RawValue&) -> support::Result<Type>, write(const
// Type&) -> support::Result<std::string> (the text the response carries).
struct CustomScalarPlan {
  std::string name;
  std::string cpp_type;
  std::string parse;
  std::string write;
};

struct FieldPlan {
  enum class Shape {
    kScalar,    // ID, String or Boolean, read from the record's member
    kObject,    // a nullable Object, read from the record's member
    kList,      // [Object]!, read from the record's member
    kResolved,  // a root field or a field with an argument: a resolver method
    kValue,     // any other output type, read from the record's member (values.cpp)
  };
  Shape shape = Shape::kScalar;
  std::string name;       // "friends"
  std::string member;     // "Friends": the record's member, the resolver's method
  std::string type_text;  // "[Human]!"
  std::string scalar;     // kScalar: "ID", "String" or "Boolean"
  // kObject, kResolved: the value's type; kList: the element's; kValue: its named type.
  std::string object;
  bool non_null = false;
  // kResolved: the one argument, its C++ parameter, its scalar and its type.
  std::string argument;
  std::string parameter;
  std::string argument_scalar;
  std::string argument_type_text;
  // kValue, and kResolved when it is not a nullable object: the code of the
  // field type's value marshaler (ValuePlan::code).
  std::string value;

  // kResolved with other arguments or another value than the one ID! or
  // String! argument and a nullable object: each argument decoded to its C++
  // type in the resolving step (emit_inputs.cpp), the value a nullable
  // object (object), a built-in scalar (scalar) or a custom scalar (custom).
  bool typed_arguments = false;
  std::vector<ArgumentPlan> arguments;
  // A field of the query root's type (Query.relay: Query!): its value is the
  // query root itself, with no resolver (kResolved, typed, without arguments).
  bool root_value = false;
  std::string custom;

  OutputScalar Scalar() const { return {scalar, non_null}; }
};

struct TypePlan {
  std::string name;   // "Human"
  std::string snake;  // "human": the type's file and member names
  bool root = false;
  // Whether some field is resolved (always for the root): the type has a
  // resolver interface.
  bool resolved = false;
  std::vector<FieldPlan> fields;
  // Whether marshalO<Name> (a nullable record) and marshalN<Name>List
  // (a non-null list of nullable records) are needed.
  bool object_marshaler = false;
  bool list_marshaler = false;
  // The alias of the list type that marshalN<Name>List takes ("FriendList").
  std::string list_alias;
  // The interfaces it implements and the unions it is a member of.
  std::vector<std::string> satisfies;
  // A root type whose fields a field of another type's selections looks up
  // (root_value): it has a child lookup.
  bool lookup = false;
};

// The marshaler of one output type reference of the kValue fields (and of
// the types inside it), marshalValue<code>: it takes the C++ value type.
struct ValuePlan {
  // kCustom: a custom scalar, written by its codec.
  enum class Kind { kScalar, kCustom, kEnum, kObject, kAbstract, kList };
  Kind kind = Kind::kScalar;
  // "NLOLNInt" for [[Int!]]!: N or O (non-null or nullable), L for a list.
  std::string code;
  bool non_null = false;
  std::string named;  // the named type: the scalar, enum, object or abstract type
  std::string item;   // kList: the element's code
  bool item_non_null = false;
  // kList: the elements are objects with resolved fields.
  bool may_block = false;
};

// An enum type: C++ enumerators beside the schema's names.
struct EnumPlan {
  std::string name;
  std::vector<std::string> values;       // "NEWHOPE"
  std::vector<std::string> enumerators;  // the C++ names: escaped where they clash
};

// An interface or union: a record of one of its possible types.
struct AbstractPlan {
  std::string name;
  std::string kind;                  // "interface" or "union"
  std::vector<std::string> objects;  // the possible types in the schema's order
};

struct Plan {
  // The query root first, then the other object types in declaration order.
  std::vector<TypePlan> types;
  // The scalars that arguments decode and that fields marshal, sorted.
  std::vector<std::string> input_scalars;
  std::vector<OutputScalar> output_scalars;
  // The value marshalers by code, the enums and the abstract types.
  std::vector<ValuePlan> values;
  std::vector<EnumPlan> enums;
  std::vector<AbstractPlan> abstracts;
  // The input side: input objects in an order in which each record's
  // members are declared before it, the custom scalars (given before
  // MakePlan runs, from the command line; MakePlan keeps those of the schema).
  std::vector<InputObjectPlan> input_objects;
  std::vector<CustomScalarPlan> custom_scalars;
  // The mutation root, when the schema has one: a root type after the query
  // root in types, whose fields run one after another.
  std::string mutation;
  // The decoder aliases of inputs.h, each after those it names:
  // ("DecodeLN_Int", "runtime::ListOf<DecodeN_Int>").
  std::vector<std::pair<std::string, std::string>> decoders;
  // Whether some field has typed arguments (the generated inputs.h).
  bool HasInputs() const;
};

// The C++ type of the value marshaler `code` takes ("std::vector<int32_t>"),
// with `qualifier` ("::orv::generated::") before the schema's own types.
std::string ValueType(const Plan& plan, std::string_view code, std::string_view qualifier = "");
// The value marshaler `code` of a made plan (its values are sorted by code).
const ValuePlan& FindValue(const Plan& plan, std::string_view code);
// The custom scalar `name` of the plan.
const CustomScalarPlan& FindCustom(const Plan& plan, std::string_view name);
// The interface or union `name` of the plan.
const AbstractPlan& FindAbstract(const Plan& plan, std::string_view name);

// Why a schema cannot be generated yet, placed in its source.
struct PlanError {
  std::string source_name;
  gql::Position position;
  std::string message;
};

// The plan of schema, or its first error: a directive of its own, else the
// first type or field in declaration order that cannot be generated yet.
bool MakePlan(const gql::Schema& schema, std::string_view first_source, Plan& plan,
              PlanError& error);

}  // namespace orv::gen
