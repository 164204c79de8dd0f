#pragma once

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

// Validates an executable document against the schema with every rule of the
// registry. Returns every error, in the order reported; empty when the
// document is valid. Neither argument is changed, so a cached document may be
// validated by several threads at once.
std::vector<ValidationError> Validate(const Schema& schema, const Document& document);

}  // namespace orv::gql::validation
