/*
 * Reads type-system source by recursive descent: ParseDocument() looks at the keyword that opens
 * each definition and hands over to the method for that kind, which takes its tokens through the
 * ParserCore base. The parse methods return false at the first fault and their callers pass that
 * straight up, so nothing is skipped or retried. A definition is built apart and moved into the
 * shared Definitions only once it is complete. Parse() is the way in and copies the parser's error
 * out on failure.
 */
#include "gql/typesystem/sdl_parser.h"

#include <fmt/format.h>

#include "gql/language/messages.h"
#include "gql/language/parser_core.h"

namespace orv::gql::sdl {
namespace {

// Copies only the pointers; the directives themselves stay in the arena, which must outlive the
// vector.
std::vector<const Directive*> ToVector(NodeList<Directive> directives) {
  return {directives.begin(), directives.end()};
}

class SdlParser : public ParserCore {
 public:
  SdlParser(std::string_view source, support::Arena& arena, std::string_view source_name,
            bool built_in, Definitions& out)
      : ParserCore(source, arena), source_name_(source_name), built_in_(built_in), out_(out) {}

  bool ParseDocument() {
    while (!At(TokenKind::kEof)) {
      std::string_view description;
      // The description stands before the keyword, so it is read before the kind of definition is
      // known. At the end of the source it has nothing to describe and ends in Unexpected().
      if (At(TokenKind::kString) || At(TokenKind::kBlockString)) {
        description = Current().value;
        Advance();
      }
      bool ok = false;
      if (AtKeyword("schema")) {
        ok = ParseSchema(description, false);
      } else if (AtKeyword("scalar") || AtKeyword("type") || AtKeyword("interface") ||
                 AtKeyword("union") || AtKeyword("enum") || AtKeyword("input")) {
        ok = ParseTypeDefinition(description, false);
      } else if (AtKeyword("directive")) {
        ok = ParseDirectiveDefinition(description);
      } else if (AtKeyword("extend") && description.empty()) {
        // Steps past extend so that the methods below start on the definition's own keyword, just
        // as they do without it.
        Advance();
        if (AtKeyword("schema")) {
          ok = ParseSchema({}, true);
        } else if (AtKeyword("scalar") || AtKeyword("type") || AtKeyword("interface") ||
                   AtKeyword("union") || AtKeyword("enum") || AtKeyword("input")) {
          ok = ParseTypeDefinition({}, true);
        } else {
          // Directive definitions cannot be extended, so extend directive ends here too.
          ok = Unexpected();
        }
      } else {
        ok = Unexpected();
      }
      if (!ok) {
        return false;
      }
    }
    return true;
  }

 private:
  // open item+ close, with at least one item.
  template <class ParseItem>
  bool Many(TokenKind open, TokenKind close, ParseItem parse_item) {
    if (!Expect(open)) {
      return false;
    }
    // Tested apart from the items so that {} or () gets a message naming the closing token, not
    // whatever the item's parser would report.
    if (At(close)) {
      return Fail(fmt::format(messages::kEmptySelectionSet, TokenKindText(close)),
                  Current().position);
    }
    // The closing token is looked for only after an item. In an unclosed list the next item fails
    // at the end of the source, which ends the loop.
    do {
      if (!parse_item()) {
        return false;
      }
    } while (!Skip(close));
    return true;
  }

  std::string_view OptionalDescription() {
    if (!At(TokenKind::kString) && !At(TokenKind::kBlockString)) {
      return {};
    }
    std::string_view description = Current().value;
    Advance();
    return description;
  }

  bool ParseSchema(std::string_view description, bool extension) {
    SchemaEntry entry;
    entry.description = description;
    entry.extension = extension;
    // Taken before Advance(), so the entry points at the schema keyword, in an extension too.
    entry.position = Current().position;
    Advance();
    NodeList<Directive> directives;
    if (!ParseDirectives(true, directives)) {
      return false;
    }
    entry.directives = ToVector(directives);
    // A definition must have its braces, while an extension may bring directives alone: extend
    // schema @a leaves roots empty.
    if (!extension || At(TokenKind::kBraceL)) {
      bool ok = Many(TokenKind::kBraceL, TokenKind::kBraceR, [&] {
        RootEntry root;
        if (AtKeyword("query")) {
          root.operation = OperationType::kQuery;
        } else if (AtKeyword("mutation")) {
          root.operation = OperationType::kMutation;
        } else if (AtKeyword("subscription")) {
          root.operation = OperationType::kSubscription;
        } else {
          return Unexpected();
        }
        Advance();
        if (!Expect(TokenKind::kColon) || !ExpectName(root.type_name, root.position)) {
          return false;
        }
        // Repeated operations are not looked for: two query lines give two entries.
        entry.roots.push_back(root);
        return true;
      });
      if (!ok) {
        return false;
      }
    }
    out_.schemas.push_back(std::move(entry));
    return true;
  }

  bool ParseTypeDefinition(std::string_view description, bool extension) {
    auto type = std::make_unique<TypeDefinition>();
    type->description = description;
    type->built_in = built_in_;
    type->source_name = source_name_;
    // Saved before Advance() replaces the current token, since it selects the grammar further
    // down.
    std::string_view keyword = Current().value;
    Advance();
    if (!ExpectName(type->name, type->position)) {
      return false;
    }
    NodeList<Directive> directives;
    bool ok = true;
    if (keyword == "scalar") {
      type->kind = TypeKind::kScalar;
      ok = ParseDirectives(true, directives);
    } else if (keyword == "type" || keyword == "interface") {
      type->kind = keyword == "type" ? TypeKind::kObject : TypeKind::kInterface;
      // The body may be left out but not left empty: type A gives a type without fields, while
      // type A {} fails in Many(). The && chain also fixes the order: interfaces, directives, then
      // fields.
      ok = ParseImplements(*type) && ParseDirectives(true, directives) &&
           (!At(TokenKind::kBraceL) ||
            Many(TokenKind::kBraceL, TokenKind::kBraceR, [&] { return ParseField(*type); }));
    } else if (keyword == "union") {
      type->kind = TypeKind::kUnion;
      ok = ParseDirectives(true, directives) && ParseMembers(*type);
    } else if (keyword == "enum") {
      type->kind = TypeKind::kEnum;
      ok = ParseDirectives(true, directives) &&
           (!At(TokenKind::kBraceL) ||
            Many(TokenKind::kBraceL, TokenKind::kBraceR, [&] { return ParseEnumValue(*type); }));
    } else {
      // Only input is left here, because ParseDocument() calls this method for six keywords and
      // the other five are handled above. A new keyword there needs its own branch here.
      type->kind = TypeKind::kInputObject;
      ok = ParseDirectives(true, directives) &&
           (!At(TokenKind::kBraceL) || Many(TokenKind::kBraceL, TokenKind::kBraceR, [&] {
             InputValueDefinition field;
             if (!ParseInputValue(field)) {
               return false;
             }
             type->input_fields.push_back(std::move(field));
             return true;
           }));
    }
    if (!ok) {
      return false;
    }
    type->directives = ToVector(directives);
    out_.types.push_back({std::move(type), extension});
    return true;
  }

  bool ParseImplements(TypeDefinition& type) {
    if (!AtKeyword("implements")) {
      return true;
    }
    Advance();
    // The first ampersand is optional, so implements A & B and implements & A & B give the same
    // two names. In implements A B the loop stops after A, and B is then rejected by
    // ParseDocument().
    Skip(TokenKind::kAmp);
    do {
      std::string_view name;
      Position position;
      if (!ExpectName(name, position)) {
        return false;
      }
      type.interfaces.push_back(name);
    } while (Skip(TokenKind::kAmp));
    return true;
  }

  bool ParseMembers(TypeDefinition& type) {
    // Without an equals sign the union has no members, which is accepted; after one, at least one
    // name must follow. A trailing pipe fails, since the loop then expects another name.
    if (!Skip(TokenKind::kEquals)) {
      return true;
    }
    Skip(TokenKind::kPipe);
    do {
      std::string_view name;
      Position position;
      if (!ExpectName(name, position)) {
        return false;
      }
      type.members.push_back(name);
    } while (Skip(TokenKind::kPipe));
    return true;
  }

  bool ParseField(TypeDefinition& type) {
    FieldDefinition field;
    field.description = OptionalDescription();
    if (!ExpectName(field.name, field.position) || !ParseArgumentDefinitions(field.arguments) ||
        !Expect(TokenKind::kColon)) {
      return false;
    }
    field.type = ParseType();
    NodeList<Directive> directives;
    // ParseType() signals failure with null rather than false, so it needs its own test before the
    // field is stored.
    if (field.type == nullptr || !ParseDirectives(true, directives)) {
      return false;
    }
    field.directives = ToVector(directives);
    type.fields.push_back(std::move(field));
    return true;
  }

  bool ParseArgumentDefinitions(std::vector<InputValueDefinition>& out) {
    // No parentheses means no arguments and leaves out as it was; an empty pair is refused by
    // Many().
    if (!At(TokenKind::kParenL)) {
      return true;
    }
    return Many(TokenKind::kParenL, TokenKind::kParenR, [&] {
      InputValueDefinition argument;
      if (!ParseInputValue(argument)) {
        return false;
      }
      out.push_back(std::move(argument));
      return true;
    });
  }

  // Serves both arguments and the fields of input objects, which share one form: description,
  // name, type, default value, directives.
  bool ParseInputValue(InputValueDefinition& value) {
    value.description = OptionalDescription();
    if (!ExpectName(value.name, value.position) || !Expect(TokenKind::kColon)) {
      return false;
    }
    value.type = ParseType();
    if (value.type == nullptr) {
      return false;
    }
    if (Skip(TokenKind::kEquals)) {
      value.default_value = ParseValue(true);
      if (value.default_value == nullptr) {
        return false;
      }
    }
    NodeList<Directive> directives;
    if (!ParseDirectives(true, directives)) {
      return false;
    }
    value.directives = ToVector(directives);
    return true;
  }

  bool ParseEnumValue(TypeDefinition& type) {
    EnumValueDefinition value;
    value.description = OptionalDescription();
    // These three are ordinary names to the tokenizer, so ExpectName() would take them, but in a
    // value they would read as a boolean or null and never as an enum value.
    if (AtKeyword("true") || AtKeyword("false") || AtKeyword("null")) {
      return Unexpected();
    }
    if (!ExpectName(value.name, value.position)) {
      return false;
    }
    NodeList<Directive> directives;
    if (!ParseDirectives(true, directives)) {
      return false;
    }
    value.directives = ToVector(directives);
    type.enum_values.push_back(std::move(value));
    return true;
  }

  bool ParseDirectiveDefinition(std::string_view description) {
    auto directive = std::make_unique<DirectiveDefinition>();
    directive->description = description;
    directive->built_in = built_in_;
    directive->source_name = source_name_;
    Advance();
    if (!Expect(TokenKind::kAt) || !ExpectName(directive->name, directive->position) ||
        !ParseArgumentDefinitions(directive->arguments)) {
      return false;
    }
    if (AtKeyword("repeatable")) {
      directive->repeatable = true;
      Advance();
    }
    if (!ExpectKeyword("on")) {
      return false;
    }
    Skip(TokenKind::kPipe);
    do {
      DirectiveLocation location;
      // The name is checked while still current, so that Unexpected() reports the unknown location
      // itself and not the token after it.
      if (!At(TokenKind::kName) || !ParseDirectiveLocation(Current().value, location)) {
        return Unexpected();
      }
      directive->locations.push_back(location);
      Advance();
    } while (Skip(TokenKind::kPipe));
    out_.directives.push_back(std::move(directive));
    return true;
  }

  // This and built_in_ are stamped on type and directive definitions; a SchemaEntry has no place
  // for them.
  std::string_view source_name_;
  bool built_in_;
  Definitions& out_;
};

}  // namespace

// Results are appended, so several sources can be gathered in one out. After a failure, out keeps
// the definitions completed before the fault; error is written only then.
bool Parse(std::string_view source, support::Arena& arena, std::string_view source_name,
           bool built_in, Definitions& out, SyntaxError& error) {
  SdlParser parser(source, arena, source_name, built_in, out);
  if (parser.ParseDocument()) {
    return true;
  }
  error = parser.Error();
  return false;
}

}  // namespace orv::gql::sdl
