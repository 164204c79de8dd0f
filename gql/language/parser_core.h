#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "gql/language/ast.h"
#include "gql/language/lexer.h"
#include "gql/language/position.h"
#include "gql/language/token.h"
#include "support/arena.h"

namespace orv::gql {

// The deepest nesting of selection sets, list values, object values and list
// types (together) that a parser accepts. Deeper documents are refused with a
// parse error instead of recursing further, so no input can exhaust the stack;
// later passes that recurse over a document may rely on this bound (fragment
// spreads can still chain definitions, each within the bound).
inline constexpr int kMaxNestingDepth = 256;

// The shared machinery of the GraphQL parsers (executable documents here, the
// type-system documents of the schema loader): one token of look-ahead, the
// first error, and the productions both grammars share (values, type
// references, arguments, directives). Every Parse/Expect function returns
// null or false once an error is recorded, and the caller stops.
class ParserCore {
 public:
  // source and arena must outlive the parser and the nodes it makes.
  ParserCore(std::string_view source, support::Arena& arena);

  const Token& Current() const { return token_; }
  bool At(TokenKind kind) const { return token_.kind == kind; }
  // A name token with exactly this text.
  bool AtKeyword(std::string_view word) const {
    return token_.kind == TokenKind::kName && token_.value == word;
  }
  void Advance() { token_ = lexer_.Next(); }
  // Consumes the current token when it is of this kind.
  bool Skip(TokenKind kind);

  // Consumes a token of this kind, else fails with "Expected <kind>, found
  // <kind>" (or the lexer's error when the current token could not be read).
  bool Expect(TokenKind kind);
  bool ExpectName(std::string_view& name, Position& position);
  // Consumes the name keyword, else fails with "Expected "<keyword>", found
  // <description>".
  bool ExpectKeyword(std::string_view keyword);
  // Fails with "Unexpected <description of the current token>".
  bool Unexpected();
  // Records the error unless one is recorded already; returns false.
  bool Fail(std::string message, Position position);

  bool Failed() const { return failed_; }
  const SyntaxError& Error() const { return error_; }

  // A value; constant refuses variables ("Unexpected $").
  const Value* ParseValue(bool constant);
  const TypeRef* ParseType();
  // (name: value, ...) when the current token is "(", else an empty list.
  bool ParseArguments(bool constant, NodeList<Argument>& out);
  // @name(arguments) ... while the current token is "@".
  bool ParseDirectives(bool constant, NodeList<Directive>& out);

  // Bounds recursion: Enter fails at the current token past kMaxNestingDepth.
  bool Enter();
  void Leave() { --depth_; }

  // Lists: note Mark(), Push() the elements, then Collect<T>(mark) copies them
  // into the arena. Nested lists share the one stack.
  size_t Mark() const { return stack_.size(); }
  void Push(const void* node) { stack_.push_back(node); }
  template <class T>
  NodeList<T> Collect(size_t mark) {
    size_t count = stack_.size() - mark;
    std::span<const T*> out = arena_.AllocateArray<const T*>(count);
    for (size_t i = 0; i < count; ++i) {
      out[i] = static_cast<const T*>(stack_[mark + i]);
    }
    stack_.resize(mark);
    return out;
  }

  support::Arena& GetArena() { return arena_; }

 private:
  Lexer lexer_;
  support::Arena& arena_;
  Token token_;
  bool failed_ = false;
  SyntaxError error_;
  int depth_ = 0;
  // The list stack starts in the parser's own memory, which holds most
  // documents' lists; deeper ones grow it on the heap.
  static constexpr size_t kStackInPlace = 64;
  alignas(const void*) std::byte stack_memory_[kStackInPlace * sizeof(const void*)];
  std::pmr::monotonic_buffer_resource stack_resource_{stack_memory_, sizeof stack_memory_};
  std::pmr::vector<const void*> stack_;
};

}  // namespace orv::gql
