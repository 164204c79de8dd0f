/*
 * Pins how CoerceVariables turns JSON variables into the raw values an operation declares, or into
 * one error with a path. Coerce builds a small query from the variable definitions, parses it and
 * the JSON, runs the coercion against a shared schema and flattens the outcome to one line of
 * text. Show and ShowPath do the flattening, so a table row needs only definitions, JSON and the
 * expected line. The later tests add values that JSON cannot express and an input nested thousands
 * of levels deep.
 */
#include "gql/execution/coerce.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "gql/language/parser.h"
#include "gql/test_schema.h"
#include "support/json_reader.h"

namespace orv::gql {
namespace {

// The default of size never shows in the results: {"color":"RED"} coerces to just color, so
// defaults of input fields are not filled in at this stage. Filter refers to itself through the
// nullable nested, which lets valid values have any depth, and Strict has a required field without
// a default.
constexpr std::string_view kSchema = R"(
enum Color { RED GREEN }
scalar Date
input Filter { color: Color! size: Int = 3 name: String tags: [String!] nested: Filter }
input Strict { need: Int! }
type Query { q: Int }
)";

const Schema& TestSchema() {
  // Loaded on the first call and held for the rest of the process, so the returned reference stays
  // valid across tests.
  static const std::shared_ptr<const Schema> schema = LoadTestSchema(kSchema);
  return *schema;
}

// A coerced value in a form that shows its kind: 5i (integer), 1.5f (float),
// "s" (text), #7 (number text), [..], {k:v}, null.
std::string Show(const RawValue& value) {
  switch (value.GetKind()) {
    case RawValue::Kind::kNull:
      return "null";
    case RawValue::Kind::kBool:
      return value.AsBool() ? "true" : "false";
    case RawValue::Kind::kInt:
      return fmt::format("{}i", value.AsInt());
    case RawValue::Kind::kFloat:
      // A whole float prints without a decimal point, so 2 passed for a Float shows as 2f; the
      // suffix alone tells it from the integer 2i.
      return fmt::format("{}f", value.AsFloat());
    case RawValue::Kind::kString:
      return fmt::format("\"{}\"", value.AsString());
    case RawValue::Kind::kNumber:
      // The digits are those of the input, not a converted number, so 12345678901234567890123
      // shows in full even though it fits no 64-bit integer.
      return "#" + value.AsNumber();
    case RawValue::Kind::kList: {
      std::vector<std::string> items;
      for (const RawValue& item : value.AsList()) items.push_back(Show(item));
      return fmt::format("[{}]", fmt::join(items, ","));
    }
    case RawValue::Kind::kMap: {
      std::vector<std::string> members;
      for (const RawMember& member : value.AsMap()) {
        members.push_back(member.name + ":" + Show(member.value));
      }
      // Doubled braces print as single ones, so the format is an opening brace, the joined members
      // and a closing brace.
      return fmt::format("{{{}}}", fmt::join(members, ","));
    }
  }
  // Reached only if the kind is none of the enumerators above; the mark then makes the comparison
  // fail visibly.
  return "?";
}

// Object fields are string steps and list positions are integer steps, counted from zero. The
// steps "variable", "l", 1, 1 give variable.l.1.1, the second item of the second inner list.
std::string ShowPath(const std::vector<VariablePathStep>& path) {
  std::vector<std::string> steps;
  for (const VariablePathStep& step : path) {
    steps.push_back(std::holds_alternative<std::string>(step)
                        ? std::get<std::string>(step)
                        : std::to_string(std::get<int64_t>(step)));
  }
  return fmt::format("{}", fmt::join(steps, "."));
}

// The outcome as one line: "a=5i b=[#1]" or "error: message @ variable.a.0".
std::string Coerce(std::string_view definitions, std::string_view variables_json,
                   const std::vector<std::pair<std::string, support::Value>>& extra = {}) {
  // The definitions go right after the operation name: "($id: ID!)" yields "query Q($id: ID!) { q
  // }". Nothing validates the query here, so a row can declare a variable of an output type or of
  // an unknown one.
  const std::string query = fmt::format("query Q{} {{ q }}", definitions);
  ParseResult parsed = ParseQuery(query);
  EXPECT_TRUE(parsed) << parsed.error.message;
  if (!parsed) return "parse error";
  // An empty variables_json leaves this unset and CoerceVariables gets a null pointer, while "{}"
  // gives it an empty object. The first two table rows check that a required variable fails alike
  // in both cases.
  std::optional<support::Object> values;
  if (!variables_json.empty()) {
    support::JsonResult<support::Value> decoded = support::ParseJson(variables_json);
    EXPECT_TRUE(decoded.Ok() && decoded.value.IsObject()) << variables_json;
    values = decoded.value.AsObject();
  }
  // Entries in extra need an object to go into, so a caller that passes some must also pass JSON
  // text, at least "{}".
  for (const auto& [name, value] : extra) values->Set(name, value);
  CoercedVariables coerced = CoerceVariables(TestSchema(), *parsed.document->Operations().front(),
                                             values ? &*values : nullptr);
  // The error is looked at first, so the values are not shown when coercion fails.
  if (coerced.error) {
    return fmt::format("error: {} @ {}", coerced.error->message, ShowPath(coerced.error->path));
  }
  std::vector<std::string> shown;
  for (const RawMember& member : coerced.values)
    shown.push_back(member.name + "=" + Show(member.value));
  return fmt::format("{}", fmt::join(shown, " "));
}

struct Case {
  std::string_view definitions;
  std::string_view variables;
  std::string_view expected;
};

TEST(CoerceVariablesTest, Table) {
  // Some rows only make sense side by side. "42" passes as Int but stays a text, while "4x" is
  // refused. A number declared as Int becomes 64-bit, yet the items of an [Int] keep their number
  // text, so 5 ends as [#5]. An error inside a value wrapped into a list has position 0 in its
  // path, as in variable.l.0. A missing color is reported even when size in the same object is
  // wrong too.
  const Case cases[] = {
      // Presence, defaults and null.
      {"($id: ID!)", "", "error: must be defined @ variable.id"},
      {"($id: ID!)", "{}", "error: must be defined @ variable.id"},
      {"($id: ID!)", R"({"id":null})", "error: cannot be null @ variable.id"},
      {"($id: ID)", "{}", ""},
      {"($id: ID)", R"({"id":null})", "id=null"},
      {"($id: ID = \"d\")", "{}", "id=\"d\""},
      {"($id: ID! = \"d\")", R"({"id":"x"})", "id=\"x\""},
      {"($n: Int = 99999999999999999999)", "{}",
       "error: cannot convert the integer literal 99999999999999999999 to a 64-bit integer: "
       "value out of range @ variable.n"},
      // Undeclared values are dropped; order is that of the definitions.
      {"($b: ID, $a: ID)", R"({"a":"1","z":[1],"b":"2"})", "b=\"2\" a=\"1\""},
      // Numbers: Int and Float convert, other types keep the exact text.
      {"($id: ID!)", R"({"id":12345678901234567890123})", "id=#12345678901234567890123"},
      {"($s: String)", R"({"s":-1.5e3})", "s=#-1.5e3"},
      {"($n: Int!)", R"({"n":-9223372036854775808})", "n=-9223372036854775808i"},
      {"($n: Int!)", R"({"n":9223372036854775808})",
       "error: cannot use value 9223372036854775808 as Int @ variable.n"},
      {"($n: Int)", R"({"n":1.0})", "error: cannot use value 1.0 as Int @ variable.n"},
      {"($n: Int)", R"({"n":"42"})", "n=\"42\""},
      {"($n: Int)", R"({"n":"4x"})", "error: cannot use string as Int @ variable.n"},
      {"($f: Float!)", R"({"f":2})", "f=2f"},
      {"($f: Float!)", R"({"f":1e400})", "error: cannot use value 1e400 as Float @ variable.f"},
      {"($f: Float)", R"({"f":"2.5"})", "f=\"2.5\""},
      {"($f: Float)", R"({"f":"x"})", "error: cannot use string as Float @ variable.f"},
      // Kinds that a scalar refuses.
      {"($id: ID)", R"({"id":true})", "error: cannot use bool as ID @ variable.id"},
      {"($id: ID)", R"({"id":[1]})", "error: cannot use slice as ID @ variable.id"},
      {"($id: ID)", R"({"id":{"a":1}})", "error: cannot use map as ID @ variable.id"},
      {"($s: String)", R"({"s":false})", "error: cannot use bool as String @ variable.s"},
      {"($b: Boolean)", R"({"b":1})", "error: cannot use string as Boolean @ variable.b"},
      {"($b: Boolean)", R"({"b":true})", "b=true"},
      // A scalar of the schema's own takes anything.
      {"($d: Date)", R"({"d":{"y":[1,"x",null]}})", "d={y:[#1,\"x\",null]}"},
      // Lists: a single value stands for a list of one; items are checked in place.
      {"($l: [Int])", R"({"l":[1,"2",null]})", "l=[#1,\"2\",null]"},
      {"($l: [Int])", R"({"l":5})", "l=[#5]"},
      {"($l: [Int])", R"({"l":"x"})", "error: cannot use string as Int @ variable.l.0"},
      {"($l: [Int!])", R"({"l":[1,null]})", "error: cannot be null @ variable.l.1"},
      {"($l: [[Int]!])", R"({"l":[[1],[2,true]]})",
       "error: cannot use bool as Int @ variable.l.1.1"},
      {"($l: [[Int]])", R"({"l":[null,[null]]})", "l=[null,[null]]"},
      {"($l: [Int]!)", R"({"l":[]})", "l=[]"},
      // Enums: texts and numbers, matched without regard to case; the value
      // counts as the name the schema writes.
      {"($c: Color)", R"({"c":"red"})", "c=\"RED\""},
      {"($c: Color)", R"({"c":"BLUE"})", "error: BLUE is not a valid Color @ variable.c"},
      {"($c: Color)", R"({"c":1})", "error: 1 is not a valid Color @ variable.c"},
      {"($c: Color)", R"({"c":true})", "error: enums must be ints or strings @ variable.c"},
      {"($c: [Color])", R"({"c":["GREEN",{}]})",
       "error: enums must be ints or strings @ variable.c.1"},
      // Input objects.
      {"($f: Filter)", R"({"f":{"color":"RED"}})", "f={color:\"RED\"}"},
      {"($f: Filter)", R"({"f":{"color":"RED","__typename":"x","name":null,"tags":"t"}})",
       "f={color:\"RED\",name:null,tags:[\"t\"]}"},
      {"($f: Filter)", R"({"f":[]})", "error: must be a Filter @ variable.f"},
      {"($f: Filter)", R"({"f":{"color":"RED","size":1,"colour":1}})",
       "error: unknown field @ variable.f.colour"},
      {"($f: Filter)", R"({"f":{}})", "error: must be defined @ variable.f.color"},
      {"($f: Filter)", R"({"f":{"color":null}})", "error: cannot be null @ variable.f.color"},
      {"($f: Filter)", R"({"f":{"color":"RED","tags":["a",null]}})",
       "error: cannot be null @ variable.f.tags.1"},
      {"($f: Filter)", R"({"f":{"color":"RED","nested":{"color":"RED","nested":{"size":"x"}}}})",
       "error: must be defined @ variable.f.nested.nested.color"},
      {"($f: Filter)", R"({"f":{"color":"RED","nested":{"color":"RED","nested":{"color":2}}}})",
       "error: 2 is not a valid Color @ variable.f.nested.nested.color"},
      {"($s: Strict)", R"({"s":{}})", "error: must be defined @ variable.s.need"},
      // Only the first error counts.
      {"($a: ID!, $b: ID!)", R"({"a":true,"b":null})", "error: cannot use bool as ID @ variable.a"},
      // Output types are not input types (validation refuses them first).
      {"($q: Query)", R"({"q":{}})", "error: must an input type @ variable.q"},
      {"($q: Nope)", "{}", "error: must an input type @ variable.q"},
  };
  for (const Case& c : cases) {
    // The rows share one check, so the definitions and the JSON are printed to tell which of them
    // failed.
    EXPECT_EQ(Coerce(c.definitions, c.variables), c.expected)
        << c.definitions << " " << c.variables;
  }
}

// Stands for a value that has no JSON form. Its kind name is what the error texts quote, as in
// "cannot use struct as ID".
class Placed final : public support::Opaque {
 public:
  std::string_view KindName() const noexcept override { return "struct"; }
};

TEST(CoerceVariablesTest, OpaqueValuesAreRefusedWhereDeclaredAndDroppedElsewhere) {
  const support::Value upload(std::shared_ptr<const support::Opaque>(std::make_shared<Placed>()));
  EXPECT_EQ(Coerce("($id: ID)", "{}", {{"id", upload}}),
            "error: cannot use struct as ID @ variable.id");
  // Date accepts every JSON shape tried in the table, but an opaque value is refused even there.
  EXPECT_EQ(Coerce("($d: Date)", "{}", {{"d", upload}}),
            "error: cannot use struct as Date @ variable.d");
  // The text at position 0 passes, so the path must name position 1, where the opaque value sits.
  EXPECT_EQ(Coerce("($l: [String])", "{}", {{"l", support::Value(support::Array{"a", upload})}}),
            "error: cannot use struct as String @ variable.l.1");
  EXPECT_EQ(Coerce("($c: Color)", "{}", {{"c", upload}}),
            "error: enums must be ints or strings @ variable.c");
  EXPECT_EQ(Coerce("($f: Filter)", "{}", {{"f", upload}}), "error: must be a Filter @ variable.f");
  // No definition names "file", so the opaque value is dropped without an error, as any undeclared
  // variable is.
  EXPECT_EQ(Coerce("($id: ID)", R"({"id":"x"})", {{"file", upload}}), "id=\"x\"");
}

TEST(CoerceVariablesTest, DeepValuesStopWithAnErrorInsteadOfTheStack) {
  // A self-referring input object lets a value nest as deep as JSON allows.
  std::string deep;
  // Each round opens one more Filter with its required color present, so no level fails for a
  // missing field.
  for (int i = 0; i < 5000; ++i) deep += R"({"color":"RED","nested":)";
  // Null is valid for nested, which makes the innermost value acceptable and leaves depth as the
  // only reason to fail.
  deep += "null";
  for (int i = 0; i < 5000; ++i) deep += "}";
  const std::string outcome = Coerce("($f: Filter)", R"({"f":)" + deep + "}");
  // Only the start of the line is compared, so the test does not fix the depth at which coercion
  // gives up. On failure the output is cut to 80 characters, since the path has a step for each
  // level passed.
  EXPECT_TRUE(outcome.starts_with("error: value nests too deeply @ variable.f.nested.nested"))
      << outcome.substr(0, 80);
}

}  // namespace
}  // namespace orv::gql
