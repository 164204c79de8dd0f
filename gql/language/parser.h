#pragma once

#include <memory>
#include <string_view>

#include "gql/language/ast.h"
#include "gql/language/position.h"

namespace orv::gql {

// A parsed document, or the first syntax error (parsing stops there).
struct ParseResult {
  std::shared_ptr<const Document> document;  // null on error
  SyntaxError error;                         // meaningful when document is null

  explicit operator bool() const { return document != nullptr; }
};

// Parses an executable document (operations and fragments). The text is
// copied into the document. A text with no definitions (empty, or only white
// space and comments) is a document without definitions, not an error.
ParseResult ParseQuery(std::string_view source);

}  // namespace orv::gql
