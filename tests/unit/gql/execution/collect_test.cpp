/*
 * Tests the two steps that prepare a selection set for execution. CollectFields flattens
 * fragments, applies skip and include and merges fields with equal key and name; BuildRawArgs
 * turns the arguments of one field into raw values, using variables and schema defaults. Collected
 * and Raw parse a query, run one step on it and return a result that is easy to compare. Queries
 * are not validated first, so the tests can also reach failures such as a missing fragment or a
 * directive without its argument.
 */
#include <memory_resource>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gql/execution/arguments.h"
#include "gql/execution/collect.h"
#include "gql/language/parser.h"
#include "gql/test_schema.h"

namespace orv::gql {
namespace {

// The defaults of pet cover a number, a list and an object, while id has none; the argument tests
// rely on this difference.
constexpr std::string_view kSchema = R"(
type Query { pet(id: ID!, size: Int = 3, tags: [String] = ["a", "b"], where: Where = {near: true}): Pet }
type Pet { name: String owner: Pet }
input Where { near: Boolean }
)";

const Schema& TestSchema() {
  static const std::shared_ptr<const Schema> schema = LoadTestSchema(kSchema);
  return *schema;
}

// "key:name{sub-selection counts}" per collected field.
std::string Collected(std::string_view query, const Variables& variables = {},
                      std::vector<std::string_view> satisfies = {"Query"}) {
  ParseResult parsed = ParseQuery(query);
  EXPECT_TRUE(parsed) << parsed.error.message;
  // The fields live in this memory, so the text is put together before the function returns.
  std::pmr::monotonic_buffer_resource memory;
  std::span<const CollectedField> fields =
      CollectFields({parsed.document.get(), &variables},
                    MergedSelections(parsed.document->Operations()[0]->selections), satisfies,
                    TestSchema().QueryType(), &memory);
  std::string out;
  for (const CollectedField& field : fields) {
    if (!out.empty()) out += " ";
    out += std::string(field.ResponseKey()) + ":" + std::string(field.Name());
    // The mark shows a field for which no definition was found on the type. It appears for other,
    // which Query lacks, and also for __typename.
    if (field.definition == nullptr) out += "?";
    int sets = 0;
    size_t selections = 0;
    // Counts the merged sets and the selections in all of them. Sets { name } and { owner { name }
    // name } give {2/3}, since only the top level of each counts. The first field's own set counts
    // even when empty, which explains {2/1} in the last row below, while an empty set merged in
    // later adds nothing.
    field.selections.ForEach([&](SelectionSet set) {
      ++sets;
      selections += set.size();
    });
    if (selections > 0) out += "{" + std::to_string(sets) + "/" + std::to_string(selections) + "}";
  }
  return out;
}

TEST(CollectFieldsTest, OrderMergingAndDirectives) {
  struct Row {
    const char* query;
    const char* collected;
  };
  // Collecting does not compare arguments: pet(id: 1) and pet(id: 3) merge because key and name
  // agree. A fragment or inline fragment on Pet contributes nothing, since the collection runs for
  // Query alone.
  const Row rows[] = {
      {"{ pet(id: 1) { name } __typename other }",
       "pet:pet{1/1} __typename:__typename? other:other?"},
      // Same name and key merge, their sub-selections appended in order.
      {"{ pet(id: 1) { name } x: pet(id: 2) { name } pet(id: 3) { owner { name } name } }",
       "pet:pet{2/3} x:pet{1/1}"},
      {"{ a: pet(id: 1) { name } a: pet(id: 2) }", "a:pet{1/1}"},
      {"{ pet(id: 1) @skip(if: true) other @include(if: false) __typename @skip(if: false) }",
       "__typename:__typename?"},
      {"{ pet(id: 1) @skip(if: true) @include(if: true) other @skip(if: false) @include(if: true) "
       "}",
       "other:other?"},
      {"{ ... { a: pet(id: 1) } ... on Query { b: pet(id: 1) } ... on Pet { c: pet(id: 1) } }",
       "a:pet b:pet"},
      {"{ ... @include(if: false) { a: pet(id: 1) } ... on Query @skip(if: false) { b: pet(id: 1) "
       "} }",
       "b:pet"},
      {"{ ...F ...F x: pet(id: 1) ...F } fragment F on Query { pet(id: 1) { name } }",
       "pet:pet{1/1} x:pet"},
      // A skipped spread does not use up its name.
      {"{ ...F @skip(if: true) ...F } fragment F on Query { pet(id: 1) }", "pet:pet"},
      {"{ ...P a: pet(id: 1) } fragment P on Pet { name }", "a:pet"},
      {"{ x: pet(id: 1) ... { ...F } } fragment F on Query { x: pet(id: 2) { name } }",
       "x:pet{2/1}"},
  };
  for (const Row& row : rows) EXPECT_EQ(Collected(row.query), row.collected) << row.query;
}

TEST(CollectFieldsTest, DirectiveArgumentsFromVariables) {
  Variables variables;
  variables.Set("yes", RawValue::Bool(true));
  // Held as null, in contrast to $absent below, which has no entry at all. A directive refuses
  // both with the same message.
  variables.Set("nothing", RawValue());
  EXPECT_EQ(Collected("query($yes: Boolean!) { a: pet(id: 1) @skip(if: $yes) b: pet(id: 1) "
                      "@include(if: $yes) }",
                      variables),
            "b:pet");
  // Whether the outcome depended on the variables, for keeping it across
  // executions: only a directive's "if" given as a variable reads them.
  auto read_variables = [&](std::string_view query) {
    ParseResult parsed = ParseQuery(query);
    EXPECT_TRUE(parsed) << parsed.error.message;
    std::pmr::monotonic_buffer_resource memory;
    constexpr std::string_view kQuery[] = {"Query"};
    // False once the query has parsed, so a true answer can only come from CollectFields.
    bool read = !parsed;
    CollectFields({parsed.document.get(), &variables},
                  MergedSelections(parsed.document->Operations()[0]->selections), kQuery,
                  TestSchema().QueryType(), &memory, &read);
    return read;
  };
  EXPECT_TRUE(read_variables("query($yes: Boolean!) { ... @include(if: $yes) { pet(id: 1) } }"));
  EXPECT_TRUE(read_variables("{ ...F } fragment F on Query { pet(id: $yes) @skip(if: $yes) }"));
  EXPECT_FALSE(
      read_variables("{ pet(id: $yes) @skip(if: false) x: pet(id: 1) @include(if: true) }"));
  auto failure = [&](std::string_view query) -> std::string {
    try {
      Collected(query, variables);
    } catch (const ExecutionFailure& failure) {
      return failure.what();
    }
    return "no failure";
  };
  EXPECT_EQ(failure("{ pet(id: 1) @skip }"), "skip: argument 'if' not defined");
  // The text "yes" is not converted; only a boolean is accepted.
  EXPECT_EQ(failure("{ pet(id: 1) @include(if: \"yes\") }"),
            "include: argument 'if' is not a boolean");
  EXPECT_EQ(failure("query($x: Boolean) { pet(id: 1) @skip(if: $nothing) }"),
            "skip: argument 'if' is not a boolean");
  EXPECT_EQ(failure("query($x: Boolean) { pet(id: 1) @skip(if: $absent) }"),
            "skip: argument 'if' is not a boolean");
  EXPECT_EQ(failure("{ ...Missing }"), "missing fragment Missing");
  // The include of a skipped field is still evaluated.
  EXPECT_EQ(failure("{ pet(id: 1) @skip(if: true) @include }"),
            "include: argument 'if' not defined");
}

TEST(CollectFieldsTest, LongFragmentChainsDoNotRecurse) {
  // F0 spreads F1 and so on up to F19999, which holds the only field. One nested call per spread
  // would need 20000 of them on the stack. The fragments stand side by side in the query, so the
  // parser does not meet this depth.
  std::string query = "{ ...F0 }";
  const int kFragments = 20000;
  for (int i = 0; i < kFragments; ++i) {
    query += " fragment F" + std::to_string(i) + " on Query { " +
             (i + 1 < kFragments ? "...F" + std::to_string(i + 1) : std::string("pet(id: 1)")) +
             " }";
  }
  EXPECT_EQ(Collected(query), "pet:pet");
}

// Past a few keys, fields and fragment names are looked up through an index:
// the merging must be the same as in a short selection set.
TEST(CollectFieldsTest, ManyKeysMergeAsFewDo) {
  const int kKeys = 40;
  std::string query = "{";
  std::string fragments;
  std::string expected;
  // The first pass fixes the order of the keys a0 to a39. The second brings them in reverse with
  // another sub-selection, which must add to the existing entries without moving them, hence {2/2}
  // for each.
  for (int i = 0; i < kKeys; ++i) {
    query += " a" + std::to_string(i) + ": pet(id: 1) { name }";
    expected += "a" + std::to_string(i) + ":pet{2/2} ";
  }
  for (int i = kKeys - 1; i >= 0; --i) query += " a" + std::to_string(i) + ": pet(id: 2) { owner }";
  // The same key under another name is an entry of its own.
  query += " a5: other";
  // The entry for pet under a5 already exists, so an index that looked at the key alone would
  // wrongly merge the two.
  expected += "a5:other?";
  for (int i = 0; i < kKeys; ++i) {
    // Since i / 2 is never above i, the second spread names a fragment that was already expanded:
    // for i = 5 these are F5 and F2. The field a5 inside F5 has no sub-selections, so the counts
    // of a5 stay at {2/2}.
    query += " ...F" + std::to_string(i) + " ...F" + std::to_string(i / 2);
    fragments += " fragment F" + std::to_string(i) + " on Query { f" + std::to_string(i) +
                 ": pet(id: 1) { name } a" + std::to_string(i) + ": pet(id: 3) }";
    // Each fragment is expanded once, however often it is spread.
    expected += " f" + std::to_string(i) + ":pet{1/1}";
  }
  EXPECT_EQ(Collected(query + " }" + fragments), expected);
}

// The raw argument map of Query.pet for the arguments of the first field.
RawArgs Raw(std::string_view query, const Variables& variables = {}) {
  // The parsed document is local to this function, so the returned map must be usable without it.
  ParseResult parsed = ParseQuery(query);
  EXPECT_TRUE(parsed) << parsed.error.message;
  const auto* field = parsed.document->Operations()[0]->selections[0]->As<Field>();
  // The definitions are those of pet whatever field the query names, and the given arguments are
  // matched against them.
  return BuildRawArgs(TestSchema().QueryType()->FindField("pet")->arguments, field->arguments,
                      &variables);
}

TEST(RawArgsTest, LiteralsVariablesAndDefaults) {
  RawArgs raw = Raw(R"({ pet(id: "x", size: -12, tags: ["c", 1, 2.5, true, null, RED]) })");
  // Only three arguments are written in the query; the fourth is where, filled in from its
  // default.
  ASSERT_EQ(raw.Size(), 4u);
  EXPECT_EQ(*raw.Find("id"), RawValue::String("x"));
  EXPECT_EQ(*raw.Find("size"), RawValue::Int(-12));
  // The conversion follows the literal and not the declared type: tags is a list of String, yet
  // its numbers and booleans keep their kind. The enum name RED becomes a text and null an empty
  // RawValue.
  EXPECT_EQ(*raw.Find("tags"),
            RawValue::List({RawValue::String("c"), RawValue::Int(1), RawValue::Float(2.5),
                            RawValue::Bool(true), RawValue(), RawValue::String("RED")}));
  RawMap where;
  where.Set("near", RawValue::Bool(true));
  // Defaults from the schema, converted the same way, in definition order.
  EXPECT_EQ(*raw.Find("where"), RawValue::Map(where));
  std::vector<std::string_view> names;
  for (const RawArgument& argument : raw) names.push_back(argument.name);
  EXPECT_THAT(names, ::testing::ElementsAre("id", "size", "tags", "where"));

  Variables variables;
  // The value is above the 64-bit signed range and passes through as number text, where the same
  // digits written as a literal would fail.
  variables.Set("id", RawValue::Number("12345678901234567890"));
  variables.Set("size", RawValue());
  variables.Set("n", RawValue::Bool(false));
  RawArgs from_variables =
      Raw(R"(query { pet(id: $id, size: $size, tags: [$n, $absent], where: $absent) })", variables);
  EXPECT_EQ(*from_variables.Find("id"), RawValue::Number("12345678901234567890"));
  // A variable held as null is a value; an absent one is not given.
  EXPECT_EQ(*from_variables.Find("size"), RawValue());
  // Inside a list an absent variable becomes null, so the other items keep their positions. As a
  // whole argument it counts as not given, and where falls back to its default below.
  EXPECT_EQ(*from_variables.Find("tags"), RawValue::List({RawValue::Bool(false), RawValue()}));
  EXPECT_EQ(*from_variables.Find("where"), RawValue::Map(where));

  RawArgs absent = Raw("query { pet(id: $absent) }");
  // There is no default to use, so the map simply has no entry. The missing required id is not an
  // error at this stage.
  EXPECT_EQ(absent.Find("id"), nullptr);
}

TEST(RawArgsTest, UnconvertibleLiteralsFail) {
  // The first literal exceeds the 64-bit integer range and the second the range of a double; the
  // second also shows that a failure inside a list fails the whole call.
  EXPECT_THROW(Raw("{ pet(id: 99999999999999999999) }"), ExecutionFailure);
  EXPECT_THROW(Raw("{ pet(id: 1, tags: [1e999]) }"), ExecutionFailure);
  // The smallest 64-bit integer must work although its digits without the sign,
  // 9223372036854775808, are one too large for the type. The temporary map lives until the end of
  // the statement, so the pointer from Find can be read here.
  EXPECT_EQ(*Raw("{ pet(id: -9223372036854775808) }").Find("id"), RawValue::Int(INT64_MIN));
}

}  // namespace
}  // namespace orv::gql
