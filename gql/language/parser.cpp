/*
 * Reads an executable document by recursive descent, with one method for each construct of the
 * grammar. A method looks at the current token, makes its node in the document's arena, and fills
 * the node while it consumes tokens. Failure travels up as false or a null pointer, through every
 * caller, until ParseQuery returns the parser's error without a document. Lists are gathered by
 * taking a mark, pushing finished nodes and collecting from the mark; a nested list is collected
 * before its parent node is pushed, so the lists do not mix.
 */
#include "gql/language/parser.h"

#include <fmt/format.h>

#include "gql/language/messages.h"
#include "gql/language/parser_core.h"

namespace orv::gql {
namespace {

// The grammar of executable documents on top of the shared productions.
class QueryParser : public ParserCore {
 public:
  QueryParser(std::string_view source, support::Arena& arena) : ParserCore(source, arena) {}

  bool ParseDocument(NodeList<Definition>& out) {
    size_t mark = Mark();
    while (!At(TokenKind::kEof)) {
      const Definition* definition = nullptr;
      if (At(TokenKind::kBraceL)) {
        definition = ParseShortForm();
      } else if (AtKeyword("query") || AtKeyword("mutation") || AtKeyword("subscription")) {
        definition = ParseOperation();
      } else if (AtKeyword("fragment")) {
        definition = ParseFragment();
      } else {
        return Unexpected();
      }
      if (definition == nullptr) {
        return false;
      }
      Push(definition);
    }
    out = Collect<Definition>(mark);
    return true;
  }

 private:
  const OperationDefinition* ParseShortForm() {
    // kind must be set by hand on every node, since As<T>() trusts it for its cast. The operation
    // type keeps its default, a query.
    auto* operation = GetArena().New<OperationDefinition>();
    operation->kind = DefinitionKind::kOperation;
    operation->position = Current().position;
    operation->short_form = true;
    // The brace is still the current token, as ParseSelectionSet consumes it itself.
    if (!ParseSelectionSet(operation->selections)) {
      return nullptr;
    }
    return operation;
  }

  const OperationDefinition* ParseOperation() {
    auto* operation = GetArena().New<OperationDefinition>();
    operation->kind = DefinitionKind::kOperation;
    operation->position = Current().position;
    // Has to be read before Advance, which replaces the keyword as the current token.
    operation->operation = AtKeyword("query")      ? OperationType::kQuery
                           : AtKeyword("mutation") ? OperationType::kMutation
                                                   : OperationType::kSubscription;
    Advance();
    if (At(TokenKind::kName)) {
      operation->name = Current().value;
      Advance();
    }
    // The order of the calls is the order of the grammar, and || stops at the first failure, so
    // the error reported is the earliest one.
    if (!ParseVariableDefinitions(operation->variables) ||
        !ParseDirectives(false, operation->directives) ||
        !ParseSelectionSet(operation->selections)) {
      return nullptr;
    }
    return operation;
  }

  const FragmentDefinition* ParseFragment() {
    auto* fragment = GetArena().New<FragmentDefinition>();
    fragment->kind = DefinitionKind::kFragment;
    fragment->position = Current().position;
    Advance();
    // A fragment named "on" could never be spread, because ParseFragmentSelection takes "on" after
    // the dots as the start of a type condition.
    if (AtKeyword("on")) {
      Unexpected();
      return nullptr;
    }
    // Takes the positions of the two names, which are not kept; the node is located at its
    // keyword.
    Position position;
    if (!ExpectName(fragment->name, position) || !ExpectKeyword("on") ||
        !ExpectName(fragment->type_condition, position) ||
        !ParseDirectives(false, fragment->directives) || !ParseSelectionSet(fragment->selections)) {
      return nullptr;
    }
    return fragment;
  }

  bool ParseVariableDefinitions(NodeList<VariableDefinition>& out) {
    // The list is optional: without "(" this succeeds and leaves out as it was.
    if (!Skip(TokenKind::kParenL)) {
      return true;
    }
    size_t mark = Mark();
    while (!Skip(TokenKind::kParenR)) {
      auto* variable = GetArena().New<VariableDefinition>();
      // Taken before Expect consumes the "$".
      variable->position = Current().position;
      Position position;
      if (!Expect(TokenKind::kDollar) || !ExpectName(variable->name, position) ||
          !Expect(TokenKind::kColon)) {
        return false;
      }
      variable->type = ParseType();
      if (variable->type == nullptr) {
        return false;
      }
      if (Skip(TokenKind::kEquals)) {
        variable->default_value = ParseValue(true);
        if (variable->default_value == nullptr) {
          return false;
        }
      }
      if (!ParseDirectives(false, variable->directives)) {
        return false;
      }
      Push(variable);
    }
    out = Collect<VariableDefinition>(mark);
    return true;
  }

  // { selection ... } with at least one selection.
  bool ParseSelectionSet(SelectionSet& out) {
    if (!At(TokenKind::kBraceL)) {
      // Not at a brace, so this call fails and reports what was found instead.
      return Expect(TokenKind::kBraceL);
    }
    // Paired with Leave below, so that sibling sets do not add up to depth. The failing paths skip
    // Leave, as the whole parse ends with them.
    if (!Enter()) {
      return false;
    }
    Advance();
    if (At(TokenKind::kBraceR)) {
      return Fail(fmt::format(messages::kEmptySelectionSet, TokenKindText(TokenKind::kBraceR)),
                  Current().position);
    }
    size_t mark = Mark();
    do {
      const Selection* selection = At(TokenKind::kSpread) ? ParseFragmentSelection() : ParseField();
      if (selection == nullptr) {
        return false;
      }
      Push(selection);
    } while (!Skip(TokenKind::kBraceR));
    Leave();
    out = Collect<Selection>(mark);
    return true;
  }

  const Field* ParseField() {
    auto* field = GetArena().New<Field>();
    field->kind = SelectionKind::kField;
    if (!ExpectName(field->name, field->position)) {
      return nullptr;
    }
    // The first name turns out to be an alias once a colon follows. In big: picture, "big" moves
    // to alias, "picture" becomes the name, and the position stays at "big".
    if (Skip(TokenKind::kColon)) {
      field->alias = field->name;
      Position position;
      if (!ExpectName(field->name, position)) {
        return nullptr;
      }
    }
    if (!ParseArguments(false, field->arguments) || !ParseDirectives(false, field->directives)) {
      return nullptr;
    }
    // A field may have no selections, so the brace is tested first; ParseSelectionSet would fail
    // without one.
    if (At(TokenKind::kBraceL) && !ParseSelectionSet(field->selections)) {
      return nullptr;
    }
    return field;
  }

  // After "...": a spread of a named fragment, or an inline fragment (also
  // when the name is "on").
  const Selection* ParseFragmentSelection() {
    Advance();
    if (At(TokenKind::kName) && Current().value != "on") {
      auto* spread = GetArena().New<FragmentSpread>();
      spread->kind = SelectionKind::kFragmentSpread;
      spread->position = Current().position;
      spread->name = Current().value;
      Advance();
      if (!ParseDirectives(false, spread->directives)) {
        return nullptr;
      }
      return spread;
    }
    auto* fragment = GetArena().New<InlineFragment>();
    fragment->kind = SelectionKind::kInlineFragment;
    fragment->position = Current().position;
    // Any other name was taken as a spread above, so a name here can only be "on". With ...
    // @include(if: true) { a } there is none, and type_condition stays empty.
    if (Skip(TokenKind::kName)) {  // "on"
      Position position;
      if (!ExpectName(fragment->type_condition, position)) {
        return nullptr;
      }
    }
    if (!ParseDirectives(false, fragment->directives) || !ParseSelectionSet(fragment->selections)) {
      return nullptr;
    }
    return fragment;
  }
};

}  // namespace

ParseResult ParseQuery(std::string_view source) {
  auto document = std::make_shared<Document>(source);
  // The parser gets the document's own copy, not the argument: names in the nodes are views into
  // that text and must live as long as the document.
  QueryParser parser(document->source_, document->arena_);
  NodeList<Definition> definitions;
  if (!parser.ParseDocument(definitions)) {
    return {nullptr, parser.Error()};
  }
  // Fills the lookup tables while the document is still mutable and held by this call alone.
  document->SetDefinitions(definitions);
  return {std::move(document), {}};
}

}  // namespace orv::gql
