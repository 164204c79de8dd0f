#pragma once

#include <span>
#include <string_view>

#include <boost/container/small_vector.hpp>

#include "gql/execution/raw_value.h"
#include "gql/language/ast.h"
#include "gql/typesystem/schema.h"

namespace orv::gql {

// An argument's value: its own, or (for a variable) the variable's, which
// is read where it is rather than copied.
struct RawArgument {
  std::string_view name;
  RawValue value;
  const RawValue* given = nullptr;

  const RawValue& Value() const { return given != nullptr ? *given : value; }
};

// The raw argument map of one field: argument name to dynamic value, in the
// order of the definitions. Names are views into the schema.
class RawArgs {
 public:
  const RawValue* Find(std::string_view name) const {
    for (const RawArgument& argument : arguments_) {
      if (argument.name == name) return &argument.Value();
    }
    return nullptr;
  }
  void Add(std::string_view name, RawValue value) {
    arguments_.push_back(RawArgument{name, std::move(value), nullptr});
  }
  // The value of `name` is *given, which must outlive the map.
  void AddReference(std::string_view name, const RawValue* given) {
    arguments_.push_back(RawArgument{name, RawValue(), given});
  }
  size_t Size() const { return arguments_.size(); }
  bool Empty() const { return arguments_.empty(); }
  auto begin() const { return arguments_.begin(); }
  auto end() const { return arguments_.end(); }

 private:
  boost::container::small_vector<RawArgument, 2> arguments_;
};

// Builds the raw argument map of a field from its argument definitions, the
// arguments written in the query and the coerced variables. For each
// definition in order: a variable argument takes the variable's value when
// the variables hold it (null included) and counts as not given otherwise; a
// literal is converted (ConvertLiteral); an argument not given takes the
// definition's default value, converted the same way, or is left out. The
// values of variables are referenced, so the map must not outlive
// `variables`. Throws ExecutionFailure when a literal cannot be converted.
RawArgs BuildRawArgs(std::span<const InputValueDefinition> definitions,
                     NodeList<Argument> arguments, const Variables* variables);

// Whether any argument value names a variable, at any depth of its lists and
// objects; if none does, BuildRawArgs gives the same map in every execution.
bool ArgumentsReadVariables(NodeList<Argument> arguments);

// A literal as a dynamic value: Int to a 64-bit integer, Float to a double,
// strings, block strings and enum values to their text, booleans, null, lists
// and objects as such; a variable inside a list or object to its value (in a
// list null when the variables lack it, in an object the field left out).
// Throws ExecutionFailure for a number out of range.
RawValue ConvertLiteral(const Value& literal, const Variables* variables);

}  // namespace orv::gql
