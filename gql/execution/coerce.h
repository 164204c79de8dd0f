#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gql/execution/raw_value.h"
#include "gql/language/ast.h"
#include "gql/typesystem/schema.h"
#include "support/json_value.h"

namespace orv::gql {

// One step of a variable error's path: a name or a list index.
using VariablePathStep = std::variant<std::string, int64_t>;

// The first problem variable coercion meets. The path starts with "variable"
// and the variable's name, then the positions inside its value; such an error
// carries no location.
struct VariableError {
  std::string message;
  std::vector<VariablePathStep> path;
};

struct CoercedVariables {
  Variables values;
  // Set when coercion failed; values is then incomplete.
  std::optional<VariableError> error;

  bool Ok() const { return !error.has_value(); }
};

// Reads a value given for a custom scalar of the schema (by name) as the
// scalar's codec does: the codec's refusal, or nothing when it takes it.
using ScalarCheck =
    std::function<std::optional<std::string>(std::string_view scalar, const RawValue& value)>;

// Coerces the request's variable values (as decoded from JSON, numbers as
// their exact text; null when the request sent none) to the variable
// definitions of `operation`, in their written order, stopping at the first
// error. Values for names the operation does not define are dropped; a
// nullable variable that the request omits and that has no default stays
// absent. Opaque values placed into the variables by the server (uploaded
// files) are refused by every type this engine knows ("cannot use struct as
// ID"), since no built-in scalar takes one; a custom scalar takes any other
// value unless `check` refuses it. Never recurses deeper than the nesting of
// the variable's type, so deep request values are safe.
CoercedVariables CoerceVariables(const Schema& schema, const OperationDefinition& operation,
                                 const support::Object* values, const ScalarCheck* check = nullptr);

}  // namespace orv::gql
