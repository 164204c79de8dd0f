// Feeds arbitrary bytes to the query parser: it must return a document or one
// positioned error, never crash, and the texts of what it parsed must be
// writable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gql/language/parser.h"
#include "gql/language/text.h"

namespace {

using namespace orv::gql;

void WalkSelections(SelectionSet selections, std::string& sink);

// The sink's text is never compared. Building it makes the walk touch each name and argument
// value, so that a bad pointer or an unwritable value shows up.
void WalkDirectives(NodeList<Directive> directives, std::string& sink) {
  for (const Directive* directive : directives) {
    sink += directive->name;
    for (const Argument* argument : directive->arguments) AppendValueText(sink, *argument->value);
  }
}

void WalkSelections(SelectionSet selections, std::string& sink) {
  for (const Selection* selection : selections) {
    // Lines and columns count from one, so a zero in either is treated as a broken position.
    if (selection->position.line == 0 || selection->position.column == 0) {
      std::abort();
    }
    if (const auto* field = selection->As<Field>()) {
      sink += field->ResponseName();
      for (const Argument* argument : field->arguments) AppendValueText(sink, *argument->value);
      WalkDirectives(field->directives, sink);
      WalkSelections(field->selections, sink);
    } else if (const auto* spread = selection->As<FragmentSpread>()) {
      // Only the name is taken; the fragment itself is not followed. Fragments that spread each
      // other in a circle therefore cannot make the walk endless.
      sink += spread->name;
      WalkDirectives(spread->directives, sink);
    } else if (const auto* inline_fragment = selection->As<InlineFragment>()) {
      sink += inline_fragment->type_condition;
      WalkDirectives(inline_fragment->directives, sink);
      WalkSelections(inline_fragment->selections, sink);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  ParseResult result = ParseQuery(source);
  if (!result) {
    // Exactly one located error with a message.
    if (result.error.message.empty() || result.error.position.line == 0 ||
        result.error.position.column == 0) {
      std::abort();
    }
    return 0;
  }
  std::string sink;
  for (const OperationDefinition* operation : result.document->Operations()) {
    for (const VariableDefinition* variable : operation->variables) {
      AppendTypeText(sink, *variable->type);
      // A variable without a default has a null pointer here, which must not be dereferenced.
      if (variable->default_value != nullptr) AppendValueText(sink, *variable->default_value);
    }
    WalkDirectives(operation->directives, sink);
    WalkSelections(operation->selections, sink);
  }
  // Each fragment definition is walked once from here, however often it is spread, even if no
  // operation uses it.
  for (const FragmentDefinition* fragment : result.document->Fragments()) {
    WalkDirectives(fragment->directives, sink);
    WalkSelections(fragment->selections, sink);
  }
  // Parsing the same text again gives the same document shape.
  ParseResult again = ParseQuery(source);
  // The failure test comes first, since the second document can only be read after a successful
  // parse. Only the number of definitions is compared.
  if (!again || again.document->Definitions().size() != result.document->Definitions().size()) {
    std::abort();
  }
  return 0;
}
