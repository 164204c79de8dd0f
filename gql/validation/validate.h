#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gql/language/ast.h"
#include "gql/language/position.h"
#include "gql/typesystem/schema.h"

namespace orv::gql::validation {

// One validation error: the message clients receive, its location (always
// exactly one), and the name of the rule that made it, which is for logs
// and tests and is never sent.
struct ValidationError {
  std::string message;
  std::vector<Position> locations;
  std::string_view rule;

  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// Bounds on what one validation may produce and spend. A small document can
// make a number of errors (and of field-merge conflicts) that grows with the
// square of its size, and work that grows faster still (fragments are walked
// once per definition that reaches them, and field merging follows spreads
// again for every pair of fields). Past a bound the validation stops and its
// last error says so. Documents that clients actually send stay far below.
struct ValidationLimits {
  size_t max_errors = 10'000;
  // Total bytes of the error messages.
  size_t max_message_bytes = size_t{16} << 20;
  // Field-merge conflicts, sub-conflicts included, for the whole validation.
  size_t max_conflicts = 100'000;
  // Field-merge comparison steps, and selections walked at four steps each:
  // a few seconds of work at most.
  size_t max_steps = 64'000'000;
};

// The rule names of the error that ends a validation at its limits: too many
// errors or conflicts, or too much work.
inline constexpr std::string_view kErrorLimitRule = "ErrorLimit";
inline constexpr std::string_view kWorkLimitRule = "WorkLimit";

// Validates an executable document against the schema with every rule of the
// registry. Returns every error, in the order reported; empty when the
// document is valid. Neither argument is changed, so a cached document may be
// validated by several threads at once.
std::vector<ValidationError> Validate(const Schema& schema, const Document& document,
                                      const ValidationLimits& limits = {});

}  // namespace orv::gql::validation
