#pragma once

#include <compare>
#include <string>
#include <string_view>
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

struct FieldPlan {
  enum class Shape {
    kScalar,    // ID, String or Boolean, read from the record's member
    kObject,    // a nullable Object, read from the record's member
    kList,      // [Object]!, read from the record's member
    kResolved,  // a root field or a field with an argument: a resolver method
  };
  Shape shape = Shape::kScalar;
  std::string name;       // "friends"
  std::string member;     // "Friends": the record's member, the resolver's method
  std::string type_text;  // "[Human]!"
  std::string scalar;     // kScalar: "ID", "String" or "Boolean"
  std::string object;     // kObject, kResolved: the value's type; kList: the element's
  bool non_null = false;
  // kResolved: the one argument, its C++ parameter, its scalar and its type.
  std::string argument;
  std::string parameter;
  std::string argument_scalar;
  std::string argument_type_text;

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
};

struct Plan {
  // The query root first, then the other object types in declaration order.
  std::vector<TypePlan> types;
  // The scalars that arguments decode and that fields marshal, sorted.
  std::vector<std::string> input_scalars;
  std::vector<OutputScalar> output_scalars;
};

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
