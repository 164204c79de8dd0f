// The shape of parsed documents and the positions of their elements.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gql/language/parser.h"
#include "gql/language/text.h"

namespace orv::gql {
namespace {

// A failed parse is reported with the parser's message and location, but the function still
// returns, because ASSERT needs a void function. A test that wants to stop there has to check the
// pointer itself.
std::shared_ptr<const Document> MustParse(std::string_view source) {
  ParseResult result = ParseQuery(source);
  EXPECT_TRUE(result) << result.error.message << " at " << result.error.position.line << ":"
                      << result.error.position.column;
  return result.document;
}

TEST(Document, ElementsAreLocatedWhereValidationReportsThem) {
  auto document = MustParse(
      "query Q($id: ID! = \"x\" @v, $n: [Int]) @op {\n"
      "  a: human(id: $id) @include(if: true) { ...F ... on Human { id } ... @skip(if: false) { "
      "name } }\n"
      "  b(o: {k: [1, 2.5], s: \"\"\"t\"\"\"}, e: RED, z: null)\n"
      "}\n"
      "{ short }\n"
      "fragment F on Human { friends { id } }\n");
  // Definitions() holds operations and fragments together, while the other two lists hold one sort
  // each: 3 = 2 + 1.
  ASSERT_EQ(document->Definitions().size(), 3u);
  ASSERT_EQ(document->Operations().size(), 2u);
  ASSERT_EQ(document->Fragments().size(), 1u);

  const OperationDefinition& op = *document->Operations()[0];
  EXPECT_EQ(op.operation, OperationType::kQuery);
  EXPECT_EQ(op.name, "Q");
  EXPECT_EQ(op.position, (Position{1, 1}));
  ASSERT_EQ(op.variables.size(), 2u);
  EXPECT_EQ(op.variables[0]->name, "id");
  EXPECT_EQ(op.variables[0]->position, (Position{1, 9}));
  EXPECT_EQ(TypeText(*op.variables[0]->type), "ID!");
  EXPECT_EQ(ValueText(*op.variables[0]->default_value), "\"x\"");
  // A string is located after its opening quote: the quote is in column 20, the x in column 21.
  EXPECT_EQ(op.variables[0]->default_value->position, (Position{1, 21}));
  EXPECT_EQ(op.variables[0]->directives[0]->name, "v");
  EXPECT_EQ(op.variables[1]->position, (Position{1, 28}));
  EXPECT_EQ(TypeText(*op.variables[1]->type), "[Int]");
  // A missing default is a null pointer, so it has to be tested before it is dereferenced.
  EXPECT_EQ(op.variables[1]->default_value, nullptr);
  ASSERT_EQ(op.directives.size(), 1u);
  // A directive is located at its name, one column after the @ in column 39.
  EXPECT_EQ(op.directives[0]->position, (Position{1, 40}));

  ASSERT_EQ(op.selections.size(), 2u);
  const Field* human = op.selections[0]->As<Field>();
  ASSERT_NE(human, nullptr);
  EXPECT_EQ(human->alias, "a");
  EXPECT_EQ(human->name, "human");
  EXPECT_EQ(human->ResponseName(), "a");
  // With an alias, the field is located at the alias and not at the name in column 6.
  EXPECT_EQ(human->position, (Position{2, 3}));
  EXPECT_EQ(human->arguments[0]->position, (Position{2, 12}));
  EXPECT_EQ(human->arguments[0]->value->kind, ValueKind::kVariable);
  EXPECT_EQ(human->arguments[0]->value->text, "id");
  // The text of a variable leaves out the $, but its position is that of the $.
  EXPECT_EQ(human->arguments[0]->value->position, (Position{2, 16}));
  EXPECT_EQ(human->directives[0]->name, "include");
  EXPECT_EQ(human->directives[0]->position, (Position{2, 22}));
  ASSERT_EQ(human->selections.size(), 3u);
  const auto* spread = human->selections[0]->As<FragmentSpread>();
  ASSERT_NE(spread, nullptr);
  EXPECT_EQ(spread->name, "F");
  // Whatever follows "..." gives the position, not the dots in column 42: the name for a spread,
  // "on" for an inline fragment with a type, and the @ for one that has only directives.
  EXPECT_EQ(spread->position, (Position{2, 45}));
  const auto* on_human = human->selections[1]->As<InlineFragment>();
  ASSERT_NE(on_human, nullptr);
  EXPECT_EQ(on_human->type_condition, "Human");
  EXPECT_EQ(on_human->position, (Position{2, 51}));
  const auto* bare = human->selections[2]->As<InlineFragment>();
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->type_condition, "");
  EXPECT_EQ(bare->position, (Position{2, 71}));
  // The bare fragment sits at the @ in column 71 and its directive at the name right after it.
  EXPECT_EQ(bare->directives[0]->position, (Position{2, 72}));

  const Field* b = op.selections[1]->As<Field>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->alias, "");
  // Without an alias the response name falls back to the field's name.
  EXPECT_EQ(b->ResponseName(), "b");
  EXPECT_TRUE(b->selections.empty());
  const Value& object = *b->arguments[0]->value;
  EXPECT_EQ(object.kind, ValueKind::kObject);
  EXPECT_EQ(object.position, (Position{3, 8}));
  ASSERT_EQ(object.fields.size(), 2u);
  EXPECT_EQ(object.fields[0]->position, (Position{3, 9}));
  EXPECT_EQ(object.fields[0]->value->position, (Position{3, 12}));
  EXPECT_EQ(object.fields[0]->value->items[1]->kind, ValueKind::kFloat);
  EXPECT_EQ(object.fields[1]->value->kind, ValueKind::kBlockString);
  // A block string is located after all three quotes, which take columns 25 to 27.
  EXPECT_EQ(object.fields[1]->value->position, (Position{3, 28}));
  // ValueText prints without blanks and writes a block string as an ordinary quoted one.
  EXPECT_EQ(ValueText(object), "{k:[1,2.5],s:\"t\"}");
  EXPECT_EQ(b->arguments[1]->value->kind, ValueKind::kEnum);
  EXPECT_EQ(b->arguments[2]->value->kind, ValueKind::kNull);

  const OperationDefinition& short_form = *document->Operations()[1];
  EXPECT_TRUE(short_form.short_form);
  EXPECT_EQ(short_form.name, "");
  EXPECT_EQ(short_form.operation, OperationType::kQuery);
  EXPECT_EQ(short_form.position, (Position{5, 1}));

  const FragmentDefinition& fragment = *document->Fragments()[0];
  EXPECT_EQ(fragment.name, "F");
  EXPECT_EQ(fragment.type_condition, "Human");
  EXPECT_EQ(fragment.position, (Position{6, 1}));
  // Lookups return the very node held in the lists, so comparing addresses is enough; an unknown
  // name gives null.
  EXPECT_EQ(document->FindFragment("F"), &fragment);
  EXPECT_EQ(document->FindFragment("G"), nullptr);
  EXPECT_EQ(document->FindOperation("Q"), &op);
  // The empty name finds the operation that has no name.
  EXPECT_EQ(document->FindOperation(""), &short_form);
}

// "on" directly after the dots starts a type condition and is never taken as the name of a spread.
// Empty parentheses count as no variables or no arguments, and [] and {} are values with nothing
// in them.
TEST(Document, SpreadOfOnIsAnInlineFragmentAndEmptyListsParse) {
  auto document =
      MustParse("mutation M() { a(), b(x: [], y: {}) ...on T { c } }\nsubscription { s }");
  const OperationDefinition& m = *document->Operations()[0];
  EXPECT_EQ(m.operation, OperationType::kMutation);
  EXPECT_TRUE(m.variables.empty());
  ASSERT_EQ(m.selections.size(), 3u);
  EXPECT_TRUE(m.selections[0]->As<Field>()->arguments.empty());
  EXPECT_EQ(ValueText(*m.selections[1]->As<Field>()->arguments[0]->value), "[]");
  EXPECT_EQ(ValueText(*m.selections[1]->As<Field>()->arguments[1]->value), "{}");
  ASSERT_NE(m.selections[2]->As<InlineFragment>(), nullptr);
  EXPECT_EQ(m.selections[2]->As<InlineFragment>()->type_condition, "T");
  EXPECT_EQ(document->Operations()[1]->operation, OperationType::kSubscription);
}

TEST(Document, BlockStringValues) {
  // Blank lines at both ends go, then the smallest indent of the lines that are not blank is cut.
  // A tab counts as one character like a blank: in the last case the indents are 1, 2 and 2, so
  // one character is cut from the later lines. In the third case x has no indent, so nothing is
  // cut and the blank line inside keeps its three blanks. Line ends of all forms become a line
  // feed, and the only escape is the one for three quotes.
  struct Case {
    const char* raw;  // between the triple quotes
    const char* value;
  } cases[] = {
      {"\n    Hello,\n      World!\n\n    Yours,\n      GraphQL.\n  ",
       "Hello,\n  World!\n\nYours,\n  GraphQL."},
      {"  a\n  b", "  a\nb"},  // the first line counts for the indent but keeps its own
      {"x\n   \n  y\n", "x\n   \n  y"},
      {"\r\n  one\r  two\r\n", "one\ntwo"},
      {"a \\\"\"\" b", "a \"\"\" b"},
      {"\\n stays", "\\n stays"},
      {"  \n\t\n", ""},
      {"\ta\n\t\tb\n  c", "\ta\n\tb\n c"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("{ f(x: \"\"\"") + c.raw + "\"\"\") }";
    auto document = MustParse(source);
    ASSERT_NE(document, nullptr) << c.raw;
    const Value& value =
        *document->Operations()[0]->selections[0]->As<Field>()->arguments[0]->value;
    EXPECT_EQ(value.text, c.value) << c.raw;
  }
}

TEST(Document, OwnsItsTextAndIsReadableFromManyThreads) {
  std::shared_ptr<const Document> document;
  {
    std::string source = "{ human(id: \"pelvar\") { name friends { name } } }";
    document = MustParse(source);
    // Overwriting the source and then letting it go out of scope would show up in the names below
    // if the document still pointed into it.
    source.assign(source.size(), 'x');
  }
  std::vector<std::thread> readers;
  std::vector<std::string> names(8);
  for (size_t i = 0; i < names.size(); ++i) {
    // The threads share the document without a lock, and each writes only its own slot of names,
    // which has its full size beforehand. The index is captured by copy because the loop goes on
    // changing it.
    readers.emplace_back([&, i] {
      const Field* human = document->Operations()[0]->selections[0]->As<Field>();
      names[i] = std::string(human->name) + ValueText(*human->arguments[0]->value) +
                 std::string(human->selections[1]->As<Field>()->selections[0]->As<Field>()->name);
    });
  }
  // Joining first makes the writes of the threads visible to the comparison below.
  for (std::thread& reader : readers) {
    reader.join();
  }
  for (const std::string& name : names) {
    EXPECT_EQ(name, "human\"pelvar\"name");
  }
}

// Few fragments are looked through, many through an index: either way a name
// finds its first definition, also when it is defined again later, on another
// line or further along one line.
TEST(Document, FindFragmentFindsTheFirstDefinitionOfAName) {
  for (int count : {3, 40}) {
    std::string source = "{ a }\n";
    // Names in descending order, two to a line, each defined again below.
    for (int i = count - 1; i >= 0; --i) {
      source += "fragment f" + std::to_string(i) + " on T { first }";
      // An odd number is followed by a blank and an even one by a line feed, so f1 and f0 share a
      // line and the last definition always ends its line.
      source += i % 2 == 0 ? "\n" : " ";
    }
    for (int i = 0; i < count; ++i) {
      source += "fragment f" + std::to_string(i) + " on T { again }\n";
    }
    auto document = MustParse(source);
    ASSERT_EQ(document->Fragments().size(), static_cast<size_t>(2 * count));
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i);
      const FragmentDefinition* found = document->FindFragment(name);
      ASSERT_NE(found, nullptr) << name;
      // The first definitions run downwards, so name i is at count - 1 - i. With a count of 3, f0
      // is at index 2 and its repeat at index 3.
      EXPECT_EQ(found, document->Fragments()[static_cast<size_t>(count - 1 - i)]) << name;
    }
    // Near misses: a mere prefix of the names, another first letter, and the number one past the
    // last.
    EXPECT_EQ(document->FindFragment("f"), nullptr);
    EXPECT_EQ(document->FindFragment("g0"), nullptr);
    EXPECT_EQ(document->FindFragment("f" + std::to_string(count)), nullptr);
  }
}

}  // namespace
}  // namespace orv::gql
