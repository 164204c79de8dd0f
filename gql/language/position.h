#pragma once

#include <cstdint>
#include <string>

namespace orv::gql {

// A place in a GraphQL text: line and column both count from 1; columns count
// Unicode code points from the start of the line. Line breaks are LF, CR and
// CRLF (counted once). A zero line means "no position".
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// The one error a lexer or parser reports: parsing stops at the first error.
struct SyntaxError {
  std::string message;
  Position position;
};

}  // namespace orv::gql
