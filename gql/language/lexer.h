#pragma once

#include <string>
#include <string_view>

#include "gql/language/position.h"
#include "gql/language/token.h"
#include "support/arena.h"

namespace orv::gql {

// Splits a GraphQL text into tokens, skipping white space, commas, line
// breaks, the byte-order mark and comments. Decoded string contents that
// differ from the source bytes are stored in the arena; everything else is a
// view into the source, which must outlive the tokens.
class Lexer {
 public:
  Lexer(std::string_view source, support::Arena& arena);

  // Reads the next token. A text that cannot be read yields a kInvalid token
  // whose message is Error(); every later call yields it again.
  const Token& Next();

  const Token& Current() const { return token_; }
  const SyntaxError& Error() const { return error_; }

 private:
  using Iter = const char*;

  Position PositionAt(Iter at);
  void StartLine(Iter at);
  void SkipIgnored();
  const Token& Emit(TokenKind kind, Iter start, Iter end, std::string_view value);
  const Token& Fail(Iter at, std::string message);
  // The readers of longer tokens, called with token_.position locating start.
  const Token& ReadNumber(Iter start);
  const Token& ReadString(Iter start);
  const Token& ReadBlockString(Iter start);
  // Checks a raw character inside a string; fails for control characters.
  bool CheckStringCharacter(Iter at);

  std::string_view source_;
  support::Arena& arena_;
  Iter pos_;
  Iter end_;
  uint32_t line_ = 1;
  // A point of the current line whose column is known; columns of later points
  // are counted from it, so each byte is counted once.
  Iter column_mark_;
  uint32_t column_at_mark_ = 1;
  // Whether a byte outside ASCII was read since the mark: until one is,
  // every byte is a column. Only strings and the byte-order mark hold such
  // bytes before a token (a comment runs to the end of its line).
  bool wide_ = false;
  Token token_;
  SyntaxError error_;
  std::string scratch_;
};

}  // namespace orv::gql
