#pragma once

#include <cstdint>
#include <string_view>

#include "gql/language/position.h"

namespace orv::gql {

// The kinds of GraphQL tokens. kComment exists for its display text only: the
// lexer skips comments.
enum class TokenKind : uint8_t {
  kEof,
  kBang,
  kDollar,
  kAmp,
  kParenL,
  kParenR,
  kSpread,
  kColon,
  kEquals,
  kAt,
  kBracketL,
  kBracketR,
  kBraceL,
  kPipe,
  kBraceR,
  kName,
  kInt,
  kFloat,
  kString,
  kBlockString,
  kComment,
  // A text the lexer could not read; its message is the lexer's error.
  kInvalid,
};

// The text by which messages name a token kind: "<EOF>", "{", "Name", "Int", ...
std::string_view TokenKindText(TokenKind kind);

// One token. value is the token's text for names and numbers, the decoded
// content for strings and block strings, and empty for punctuation. position
// follows the string-token column rule (the column after the opening quotes).
struct Token {
  TokenKind kind = TokenKind::kEof;
  Position position;
  std::string_view value;
  // Byte offset of the token's first character (the opening quote of a string).
  uint32_t offset = 0;
};

}  // namespace orv::gql
