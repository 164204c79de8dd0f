/*
 * Helpers that take a validation test from a query text to a comparison of two strings.
 * ValidateText parses the query and validates it against a schema, such as the one RealSchema
 * loads. The two Describe overloads then write the errors found and the errors expected in the
 * same form, so a mismatch in rule, position, message or order shows up as a text diff.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gql/language/parser.h"
#include "gql/test_schema.h"
#include "gql/typesystem/loader.h"
#include "gql/validation/validate.h"
#include "schema/schema_text.h"

namespace orv::gql::validation::testing {

// The server's own schema, loaded once after the prelude.
inline const Schema& RealSchema() {
  // Set on the first call, once even if threads race for it, and kept until exit, so the returned
  // reference stays valid between tests.
  static const std::shared_ptr<const Schema> schema = [] {
    LoadResult result =
        LoadSchemaWithPrelude({{"../../schema/schema.graphql", orv::schema::SchemaText(), false}});
    if (!result) ADD_FAILURE() << result.error.ToString();
    return result.schema;
  }();
  return *schema;
}

using gql::LoadTestSchema;

// One expected error.
struct Expected {
  std::string_view rule;
  std::string message;
  uint32_t line;
  uint32_t column;
};

// "rule @line:column message", one line per error, for readable diffs.
inline std::string Describe(const std::vector<ValidationError>& errors) {
  std::string out;
  for (const ValidationError& error : errors) {
    out += std::string(error.rule);
    // An error with two locations prints two positions, while an Expected prints exactly one, so
    // such an error cannot match a table row.
    for (const Position& position : error.locations) {
      out += " @" + std::to_string(position.line) + ":" + std::to_string(position.column);
    }
    out += " " + error.message + "\n";
  }
  return out;
}

inline std::string Describe(const std::vector<Expected>& errors) {
  std::string out;
  for (const Expected& error : errors) {
    out += std::string(error.rule) + " @" + std::to_string(error.line) + ":" +
           std::to_string(error.column) + " " + error.message + "\n";
  }
  return out;
}

// A parse error is recorded as a test failure as well as giving an empty list, so a case that
// expects no errors cannot pass on a mistyped query.
inline std::vector<ValidationError> ValidateText(const Schema& schema, std::string_view query) {
  ParseResult parsed = ParseQuery(query);
  if (!parsed) {
    ADD_FAILURE() << "parse error: " << parsed.error.message << " at " << parsed.error.position.line
                  << ":" << parsed.error.position.column;
    return {};
  }
  return Validate(schema, *parsed.document);
}

// Errors of one rule only.
inline std::vector<ValidationError> OfRule(std::vector<ValidationError> errors,
                                           std::string_view rule) {
  std::erase_if(errors, [&](const ValidationError& error) { return error.rule != rule; });
  return errors;
}

// A case of a table: a query and every error it must give, in order.
struct Case {
  std::string_view name;
  std::string_view query;
  std::vector<Expected> errors;
};

// gtest finds this by argument-dependent lookup and shows the name instead of the raw bytes of the
// case.
inline void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace orv::gql::validation::testing
