#pragma once

#include <string_view>

#include "cmd/orv-gen/plan.h"
#include "gql/typesystem/schema.h"

// The input side of a plan: input objects, custom scalars and the C++ types
// of argument and input field types (enums are planned with the output types).
namespace orv::gen {

// Plans the schema's input objects and custom scalars into plan (whose
// custom_scalars hold the command line's codecs); false with error set for a
// custom scalar without a codec, an input object that no value can satisfy,
// or a name the generated code takes.
bool PlanInputTypes(const gql::Schema& schema, Plan& plan, PlanError& error);

// The decoder and C++ type of an input type reference, one of those that
// PlanInputTypes planned; adds the decoder aliases it needs to plan.decoders.
void PlanInputRef(const gql::Schema& schema, Plan& plan, const gql::TypeRef& type, InputRef& out);

// A literal of the schema (a default value) as a C++ expression of a
// gql::RawValue.
std::string RawValueExpression(const gql::Value& value);

}  // namespace orv::gen
