/*
 * Recursive-descent productions and token checks over one token of look-ahead. Each production
 * reads token_ and advances the lexer past what it accepts, so on success the current token is the
 * first one it did not use. Nodes are made in the arena, while the elements of unfinished lists
 * wait on the shared stack_ until Collect moves them out. After an error, functions return at once
 * without Leave or Collect, so depth_ and stack_ only balance on the successful path and parsing
 * cannot resume.
 */
#include "gql/language/parser_core.h"

#include <fmt/format.h>

#include "gql/language/messages.h"
#include "gql/language/text.h"

namespace orv::gql {

// The reserve takes the whole in-place buffer in one step. A monotonic resource does not reuse
// freed blocks, so growing from a small capacity would use the buffer up on outgrown copies. The
// Advance loads the first token, which the productions expect to find in token_.
ParserCore::ParserCore(std::string_view source, support::Arena& arena)
    : lexer_(source, arena), arena_(arena), stack_(&stack_resource_) {
  stack_.reserve(kStackInPlace);
  Advance();
}

bool ParserCore::Fail(std::string message, Position position) {
  // Later failures keep the first message and position, so callers may fail again while unwinding.
  if (!failed_) {
    failed_ = true;
    error_.message = std::move(message);
    error_.position = position;
  }
  return false;
}

bool ParserCore::Skip(TokenKind kind) {
  if (token_.kind != kind) {
    return false;
  }
  Advance();
  return true;
}

bool ParserCore::Expect(TokenKind kind) {
  if (token_.kind == kind) {
    Advance();
    return true;
  }
  if (token_.kind == TokenKind::kInvalid) {
    return Fail(lexer_.Error().message, token_.position);
  }
  return Fail(fmt::format(messages::kExpected, TokenKindText(kind), TokenKindText(token_.kind)),
              token_.position);
}

bool ParserCore::ExpectName(std::string_view& name, Position& position) {
  if (token_.kind != TokenKind::kName) {
    // Expect is sure to fail here. It is called for its error message, and name and position stay
    // unchanged.
    return Expect(TokenKind::kName);
  }
  name = token_.value;
  position = token_.position;
  Advance();
  return true;
}

bool ParserCore::ExpectKeyword(std::string_view keyword) {
  if (AtKeyword(keyword)) {
    Advance();
    return true;
  }
  if (token_.kind == TokenKind::kInvalid) {
    return Fail(lexer_.Error().message, token_.position);
  }
  // Unlike Expect, this describes the token with its text, since a wrong keyword is usually also a
  // name and the kind alone would not tell them apart.
  return Fail(fmt::format(messages::kExpected, Quote(keyword), TokenDescription(token_)),
              token_.position);
}

bool ParserCore::Unexpected() {
  if (token_.kind == TokenKind::kInvalid) {
    return Fail(lexer_.Error().message, token_.position);
  }
  return Fail(fmt::format(messages::kUnexpected, TokenDescription(token_)), token_.position);
}

bool ParserCore::Enter() {
  // With a limit of 256, the 256th open level still passes (depth_ is 255 before it) and the 257th
  // fails.
  if (depth_ >= kMaxNestingDepth) {
    return Fail(fmt::format(messages::kTooDeep, kMaxNestingDepth), token_.position);
  }
  ++depth_;
  return true;
}

const Value* ParserCore::ParseValue(bool constant) {
  auto* value = arena_.New<Value>();
  value->position = token_.position;
  switch (token_.kind) {
    case TokenKind::kBracketL: {
      // Enter comes before Advance so that a nesting error points at the opening bracket.
      if (!Enter()) {
        return nullptr;
      }
      Advance();
      // For a list holding 1 and then a list of 2 and 3, the outer mark is 0 and the inner one 1.
      // The inner Collect(1) takes 2 and 3 and cuts the stack back to one entry, then the inner
      // list is pushed and the outer Collect(0) takes two elements.
      size_t mark = Mark();
      // End of input cannot loop here: ParseValue refuses that token and returns null.
      while (!Skip(TokenKind::kBracketR)) {
        const Value* item = ParseValue(constant);
        if (item == nullptr) {
          return nullptr;
        }
        Push(item);
      }
      Leave();
      value->kind = ValueKind::kList;
      value->items = Collect<Value>(mark);
      return value;
    }
    case TokenKind::kBraceL: {
      if (!Enter()) {
        return nullptr;
      }
      Advance();
      size_t mark = Mark();
      while (!Skip(TokenKind::kBraceR)) {
        auto* field = arena_.New<ObjectField>();
        if (!ExpectName(field->name, field->position) || !Expect(TokenKind::kColon)) {
          return nullptr;
        }
        field->value = ParseValue(constant);
        if (field->value == nullptr) {
          return nullptr;
        }
        Push(field);
      }
      Leave();
      value->kind = ValueKind::kObject;
      value->fields = Collect<ObjectField>(mark);
      return value;
    }
    case TokenKind::kDollar: {
      if (constant) {
        Unexpected();
        return nullptr;
      }
      // The value keeps the position of the dollar sign. The position of the name is read only
      // because ExpectName needs somewhere to put it.
      Advance();
      Position name_position;
      if (!ExpectName(value->text, name_position)) {
        return nullptr;
      }
      value->kind = ValueKind::kVariable;
      return value;
    }
    case TokenKind::kInt:
      value->kind = ValueKind::kInt;
      break;
    case TokenKind::kFloat:
      value->kind = ValueKind::kFloat;
      break;
    case TokenKind::kString:
      value->kind = ValueKind::kString;
      break;
    case TokenKind::kBlockString:
      value->kind = ValueKind::kBlockString;
      break;
    case TokenKind::kName:
      if (token_.value == "true" || token_.value == "false") {
        value->kind = ValueKind::kBoolean;
      } else if (token_.value == "null") {
        value->kind = ValueKind::kNull;
      } else {
        value->kind = ValueKind::kEnum;
      }
      break;
    default:
      Unexpected();
      return nullptr;
  }
  value->text = token_.value;
  Advance();
  return value;
}

const TypeRef* ParserCore::ParseType() {
  auto* type = arena_.New<TypeRef>();
  type->position = token_.position;
  if (At(TokenKind::kBracketL)) {
    if (!Enter()) {
      return nullptr;
    }
    Advance();
    type->item = ParseType();
    if (type->item == nullptr || !Expect(TokenKind::kBracketR)) {
      return nullptr;
    }
    Leave();
  } else {
    Position position;
    if (!ExpectName(type->name, position)) {
      return nullptr;
    }
  }
  // Each level takes its own mark: in [ID!]! the inner call consumes the first one before the
  // closing bracket is expected, and the outer call takes the last.
  type->non_null = Skip(TokenKind::kBang);
  return type;
}

// out is written only once the closing parenthesis is reached, so without an opening one it stays
// as the caller passed it.
bool ParserCore::ParseArguments(bool constant, NodeList<Argument>& out) {
  if (!Skip(TokenKind::kParenL)) {
    return true;
  }
  size_t mark = Mark();
  while (!Skip(TokenKind::kParenR)) {
    auto* argument = arena_.New<Argument>();
    if (!ExpectName(argument->name, argument->position) || !Expect(TokenKind::kColon)) {
      return false;
    }
    argument->value = ParseValue(constant);
    if (argument->value == nullptr) {
      return false;
    }
    Push(argument);
  }
  out = Collect<Argument>(mark);
  return true;
}

bool ParserCore::ParseDirectives(bool constant, NodeList<Directive>& out) {
  // Arguments parsed inside the loop use the same stack above this mark and are collected before
  // their directive is pushed. Repeated names are all kept, in written order.
  size_t mark = Mark();
  while (Skip(TokenKind::kAt)) {
    auto* directive = arena_.New<Directive>();
    if (!ExpectName(directive->name, directive->position) ||
        !ParseArguments(constant, directive->arguments)) {
      return false;
    }
    Push(directive);
  }
  out = Collect<Directive>(mark);
  return true;
}

}  // namespace orv::gql
