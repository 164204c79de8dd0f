#pragma once

#include <span>
#include <vector>

#include "gql/validation/rule.h"

namespace orv::gql::validation {

// The rules in the order in which they observe each event; fixed at build
// time and read-only.
std::span<const Rule> Rules();

// Validation with a chosen list of rules, in that order.
std::vector<ValidationError> ValidateWith(const Schema& schema, const Document& document,
                                          std::span<const Rule> rules,
                                          const ValidationLimits& limits = {});

}  // namespace orv::gql::validation
