/*
 * Runs GraphQL documents against the schema generated by orv-gen and compares the whole answer, or
 * the first error before execution, with an expected text. Resolvers turns the arguments it
 * receives into text through the Show overloads, so an answer reveals what the generated decoders
 * passed on, down to absent against null. Execute takes a document through parsing, validation,
 * variable coercion and execution, and marks a failure before execution with the name of its
 * stage. Most checks are rows of Case tables run by one parameterised test; the mutation tests
 * also read the resolvers' call log to check order.
 */
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "answer_body.h"

#include "gql/execution/coerce.h"
#include "gql/execution/collect_memo.h"
#include "gql/language/parser.h"
#include "gql/validation/validate.h"
#include "orv_gen_inputs/codecs.h"
#include "orv_gen_inputs/exec.h"
#include "orv_gen_inputs/model.h"
#include "runtime/response.h"
#include "support/json_reader.h"

namespace orv::inputs_test {

// The kind is tested first, so a number such as 7 is refused without being read as text. sscanf
// alone would take "2024-1-2", since its widths are upper limits; the length of 10 turns that
// away. "31/12/2024" stops at the first slash with one field read instead of three.
support::Result<Date> ParseDate(const gql::RawValue& value) {
  Date date;
  if (value.GetKind() == gql::RawValue::Kind::kString &&
      std::sscanf(value.AsString().c_str(), "%4d-%2d-%2d", &date.year, &date.month, &date.day) ==
          3 &&
      value.AsString().size() == 10 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
      date.day <= 31) {
    return {date, std::nullopt};
  }
  // The case tables expect this message word for word, both for literals and for variables.
  return {{}, support::Error("not a date: want YYYY-MM-DD")};
}

// Padding to two digits makes {2024, 1, 2} read "2024-01-02". The refusal is reached through the
// badDate field, which resolves to the year 999.
support::Result<std::string> WriteDate(const Date& date) {
  if (date.year < 1000) return {{}, support::Error("a date before year 1000 has no text")};
  return {fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day), std::nullopt};
}

}  // namespace orv::inputs_test

namespace orv::inputs {
namespace {

// The optional and vector templates call each other for nested types such as a list of optional
// lists, so both must be declared before either body. Argument-dependent lookup would not find
// them later, because a vector of int32_t has only std as its associated namespace.
template <class T>
std::string Show(const std::optional<T>& value);
template <class T>
std::string Show(const std::vector<T>& values);
// Declared ahead because a Filter can hold a nested Filter, which is printed through the Omittable
// template defined before this overload's body.
std::string Show(const Filter& filter);
std::string Show(int32_t value) {
  return fmt::format("{}", value);
}
// Whole numbers print without a fraction, so a Float given 3 shows as 3 and -1.25e2 as -125.
std::string Show(double value) {
  return fmt::format("{}", value);
}
// The quotes keep the text "null" apart from a missing value. The content is not escaped.
std::string Show(const std::string& value) {
  return '"' + value + '"';
}
std::string Show(Episode value) {
  return std::string(EpisodeName(value));
}
// Slashes without padding differ on purpose from WriteDate's form: "2024-02-29" shows as
// 2024/2/29, which proves that the argument was decoded into a Date and not passed along as text.
std::string Show(const inputs_test::Date& date) {
  return fmt::format("{}/{}/{}", date.year, date.month, date.day);
}
template <class T>
std::string Show(const std::optional<T>& value) {
  return value ? Show(*value) : "null";
}
template <class T>
std::string Show(const std::vector<T>& values) {
  std::string out = "[";
  // The text is longer than the opening bracket once an item has been added, so the comma goes
  // before each item but the first. An empty list gives [].
  for (const T& value : values) out += (out.size() > 1 ? "," : "") + Show(value);
  return out + "]";
}
template <class T>
std::string Show(const runtime::Omittable<T>& value) {
  // Absent is asked before null, because the two are separate states: a field left out without a
  // default prints "absent", one given as null prints "null".
  if (value.IsAbsent()) return "absent";
  return value.IsNull() ? "null" : Show(value.Value());
}
// Shows which defaults were applied. A span left out altogether prints 0..5, one given as {}
// prints 0..absent, and {to: null} prints 0..null.
std::string Show(const Range& range) {
  return fmt::format("{}..{}", Show(range.From), Show(range.To));
}
std::string Show(const Filter& filter) {
  // Doubled braces stand for single ones in a fmt format string.
  return fmt::format("{{name={} saga={} tags={} span={} nested={} when={}}}", Show(filter.Name),
                     Show(filter.Saga), Show(filter.Tags), Show(filter.Span), Show(filter.Nested),
                     Show(filter.When));
}

// Wraps a value as a result without an error. It takes the value by copy or move and moves it on,
// so move-only types such as unique_ptr work too.
template <class T>
support::Result<T> Ok(T value) {
  return {std::move(value), std::nullopt};
}

// One object serves as the root and as the resolver of each type, so all fields of a request share
// one call log. The resolver methods are const, which is why the log and its mutex are mutable.
class Resolvers final : public ResolverRoot,
                        QueryResolver,
                        ItemResolver,
                        CounterResolver,
                        MutationResolver {
 public:
  const QueryResolver& Query() const override { return *this; }
  const ItemResolver& Item() const override { return *this; }
  const CounterResolver& Counter() const override { return *this; }
  const MutationResolver& Mutation() const override { return *this; }

  support::Result<std::string> Int(const Context&, int32_t value) const override {
    return Ok(Show(value));
  }
  // Null is answered as the text "null", unlike the String field, which passes a real null on to
  // the answer.
  support::Result<std::string> OptionalInt(const Context&,
                                           const std::optional<int32_t>& value) const override {
    return Ok(Show(value));
  }
  support::Result<std::string> Float(const Context&, double value) const override {
    return Ok(Show(value));
  }
  // Answers the opposite of the argument, so a case expecting true must have delivered false.
  support::Result<bool> Boolean(const Context&, bool value) const override { return Ok(!value); }
  // The text comes back without quotes, so the integer 42 and the text "42" give the same answer.
  support::Result<std::string> ID(const Context&, std::string_view value) const override {
    return Ok(std::string(value));
  }
  // The quotes added by Show tell a given text from null: the default arrives as "\"fallback\"" in
  // the JSON, an explicit null as null.
  support::Result<std::optional<std::string>> String(
      const Context&, const std::optional<std::string>& value) const override {
    return Ok(value ? std::optional<std::string>(Show(*value)) : std::nullopt);
  }
  support::Result<std::string> Saga(const Context&, ::orv::inputs::Episode value) const override {
    return Ok(Show(value));
  }
  // A row may be null but its numbers may not, so [[1, 2], null, [3]] is valid input while a null
  // inside a row is refused.
  support::Result<std::string> Matrix(
      const Context&, const std::vector<std::optional<std::vector<int32_t>>>& rows) const override {
    return Ok(Show(rows));
  }
  support::Result<std::optional<std::string>> Search(
      const Context&, const ::orv::inputs::Filter& filter) const override {
    return Ok(std::optional<std::string>(Show(filter)));
  }
  // Returns the date as a Date, so the value goes through ParseDate on the way in and WriteDate on
  // the way out.
  support::Result<std::optional<inputs_test::Date>> Day(
      const Context&, const inputs_test::Date& value) const override {
    return Ok(std::optional<inputs_test::Date>(value));
  }
  // The resolver itself succeeds; the error comes when the year 999 is written, which tests a
  // refusal by the codec on output.
  support::Result<std::optional<inputs_test::Date>> BadDate(const Context&) const override {
    return Ok(std::optional<inputs_test::Date>(inputs_test::Date{999, 1, 1}));
  }
  // Prints the three arguments side by side, which shows that each keeps its own place, null or
  // default.
  support::Result<std::string> Several(
      const Context&, int32_t a, const std::optional<std::string>& b,
      const std::optional<std::vector<::orv::inputs::Episode>>& c) const override {
    return Ok(fmt::format("{} {} {}", Show(a), Show(b), Show(c)));
  }
  // The item type needs its full name here, because inside this class the plain name Item finds
  // the method. The same holds for Counter and Window.
  support::Result<std::unique_ptr<::orv::inputs::Item>> Item(const Context&,
                                                             std::string_view id) const override {
    auto item = std::make_unique<::orv::inputs::Item>();
    item->ID = std::string(id);
    return Ok(std::move(item));
  }
  // Builds a chain in which each item points to the one before it and all share one calendar. With
  // first 2 the items are "0", without a predecessor, and "1", whose item is "0". A first of zero
  // or less gives an empty list.
  support::Result<std::vector<std::shared_ptr<const ::orv::inputs::Item>>> Items(
      const Context&, int32_t first) const override {
    auto calendar = std::make_shared<::orv::inputs::Calendar>();
    calendar->First = {2024, 1, 2};
    calendar->Days = {{2024, 3, 4}, {2025, 5, 6}};
    calendar->Episode = ::orv::inputs::Episode::JEDI;
    std::vector<std::shared_ptr<const ::orv::inputs::Item>> items;
    for (int32_t i = 0; i < first; ++i) {
      auto item = std::make_shared<::orv::inputs::Item>();
      item->ID = std::to_string(i);
      // Must come before the item is pushed, while back() is still the previous one.
      if (!items.empty()) item->Item = items.back();
      item->Calendar = calendar;
      items.push_back(std::move(item));
    }
    return Ok(std::move(items));
  }
  support::Result<std::string> Window(const Context&,
                                      const ::orv::inputs::Window& value) const override {
    return Ok(fmt::format("{} {}", value.Range.IsAbsent() ? "absent" : Show(value.Range.Value()),
                          Show(value.Episode)));
  }
  // The object carries no data of interest; its count field is computed by the Count resolver.
  support::Result<std::unique_ptr<::orv::inputs::Counter>> Counter(const Context&) const override {
    return Ok(std::make_unique<::orv::inputs::Counter>());
  }
  // Doubling shows that the resolver ran with the argument: a step of 3 must answer 6.
  support::Result<int32_t> Count(const Context&, const ::orv::inputs::Counter&,
                                 int32_t step) const override {
    return Ok(step * 2);
  }
  // Joins a field argument with data from the parent object: for the item 7, the prefix "n-" gives
  // "n-7", and "x" with upper gives "X7". An upper that is null or left out counts as false.
  support::Result<std::string> Label(const Context&, const ::orv::inputs::Item& obj,
                                     const std::string& prefix,
                                     const std::optional<bool>& upper) const override {
    std::string label = prefix + obj.ID;
    if (upper.value_or(false)) {
      // toupper is undefined for negative values other than EOF, so a char that may be signed is
      // converted to unsigned char first.
      for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Ok(label);
  }
  // The step is logged before the failure is decided, so a failing "boom" still appears in Calls.
  // The number in the answer is the call's position in the log shared with Fail. One lock covers
  // both the append and the size, which keeps that number right if calls overlap.
  support::Result<std::string> Record(const Context&, std::string_view step) const override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(step);
    if (step == "boom") return {{}, support::Error(fmt::format("failed at {}", step))};
    return Ok(fmt::format("{}#{}", step, calls_.size()));
  }
  // The field is nullable, so its error nulls this field alone, while a failing Record nulls the
  // whole data. It takes a place in the log like any other call.
  support::Result<std::optional<std::string>> Fail(const Context&,
                                                   std::string_view step) const override {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(step);
    return {std::nullopt, support::Error(fmt::format("failed at {}", step))};
  }

  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

// Runs a document as the pipeline does: validation, variable coercion (its
// first error as "variables: message @ path"), execution (the body).
std::string Execute(const std::shared_ptr<Resolvers>& resolvers, std::string_view query,
                    std::string_view variables = "") {
  // The config shares ownership of the resolvers with the caller, so a test that keeps its pointer
  // can read the call log after the run.
  Config config;
  config.Resolvers = resolvers;
  const std::shared_ptr<runtime::ExecutableSchema> schema = NewExecutableSchema(std::move(config));
  gql::ParseResult parsed = gql::ParseQuery(query);
  if (!parsed) return "parse: " + parsed.error.message;
  // Returns at the first error; a valid document gives no errors and falls through.
  for (const auto& error : gql::validation::Validate(schema->Schema(), *parsed.document)) {
    return "validation: " + error.message;
  }
  runtime::OperationContext operation;
  operation.raw_query = std::string(query);
  operation.document = parsed.document;
  // Built from the same document that is executed, as is the operation picked next.
  operation.memo = std::make_shared<gql::CollectMemo>(parsed.document);
  // Takes the first operation, so a document must hold at least one; fragments may follow it.
  operation.operation = parsed.document->Operations().front();
  // Introspection has to be on for the case that asks __type for the specifiedByURL of Date.
  operation.disable_introspection = false;
  support::JsonResult<support::Value> json =
      support::ParseJson(variables.empty() ? "{}" : variables);
  // An EXPECT, because ASSERT macros return void and cannot be used in a function that returns a
  // string.
  EXPECT_TRUE(json.Ok()) << variables;
  gql::CoercedVariables coerced = gql::CoerceVariables(
      schema->Schema(), *operation.operation, json.value.IfObject(), schema->CustomScalars());
  if (coerced.error) {
    std::string path;
    // Joins names and list indexes with dots: a null as the second number of the first row of $r
    // is reported at variable.r.0.1.
    for (const gql::VariablePathStep& step : coerced.error->path) {
      if (!path.empty()) path += '.';
      path += std::holds_alternative<std::string>(step) ? std::get<std::string>(step)
                                                        : std::to_string(std::get<int64_t>(step));
    }
    return fmt::format("variables: {} @ {}", coerced.error->message, path);
  }
  // Only coerced values reach execution; an argument's decoder may still refuse one, such as
  // 2147483648 for Int, and that error then appears in the body with the argument's path.
  operation.variables = std::move(coerced.values);
  return test_support::AnswerBody(*schema, operation);
}

// One row of the tables. The name becomes part of the test's name, so it must be unique within its
// table and use only letters and digits. Empty variables mean none were sent. The expected text is
// either the JSON body, compared character by character and thus also in field order, or an error
// starting with "validation: " or "variables: ".
struct Case {
  const char* name;
  const char* query;
  const char* variables;
  const char* expected;
};

// Each scalar's coercion, as a literal and as a variable.
const Case kScalarCases[] = {
    {"IntLiteral", "{ int(value: -2147483648) }", "", R"({"data":{"int":"-2147483648"}})"},
    // Validation lets this literal through; the argument's decoder refuses it
    // (the field is non-null, so the data is null).
    {"IntLiteralOutOfRange", "{ int(value: 2147483648) }", "",
     R"({"errors":[{"message":"cannot use value 2147483648 as Int","path":["int","value"]}],"data":null})"},
    {"IntVariable", "query($v: Int!) { int(value: $v) }", R"({"v":2147483647})",
     R"({"data":{"int":"2147483647"}})"},
    // Coercion takes a 64-bit integer (or a text that reads as one); the
    // argument's decoder refuses what Int's 32 bits cannot hold.
    {"IntVariableOutOfRange", "query($v: Int!) { int(value: $v) }", R"({"v":2147483648})",
     R"({"errors":[{"message":"cannot use value 2147483648 as Int","path":["int","value"]}],"data":null})"},
    {"IntFieldVariableOutOfRange", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"name":"a","span":{"from":-2147483649}}})",
     R"({"errors":[{"message":"cannot use value -2147483649 as Int","path":["search","filter","span","from"]}],"data":{"search":null}})"},
    {"IntVariableOutOf64Bits", "query($v: Int!) { int(value: $v) }", R"({"v":9223372036854775808})",
     "variables: cannot use value 9223372036854775808 as Int @ variable.v"},
    {"IntVariableFraction", "query($v: Int!) { int(value: $v) }", R"({"v":1.5})",
     "variables: cannot use value 1.5 as Int @ variable.v"},
    {"IntVariableText", "query($v: Int!) { int(value: $v) }", R"({"v":"+1"})",
     R"({"data":{"int":"1"}})"},
    {"IntVariableTextOutOfRange", "query($v: Int!) { int(value: $v) }", R"({"v":"-2147483649"})",
     R"({"errors":[{"message":"cannot use string as Int","path":["int","value"]}],"data":null})"},
    {"IntVariableNoNumber", "query($v: Int!) { int(value: $v) }", R"({"v":"4x"})",
     "variables: cannot use string as Int @ variable.v"},
    {"IntListVariableOutOfRange", "query($v: [[Int!]]!) { matrix(rows: $v) }",
     R"({"v":[[1,2147483648]]})",
     R"({"errors":[{"message":"cannot use value 2147483648 as Int","path":["matrix","rows",0,1]}],"data":null})"},
    {"IntVariableNull", "query($v: Int!) { int(value: $v) }", R"({"v":null})",
     "variables: cannot be null @ variable.v"},
    {"IntVariableMissing", "query($v: Int!) { int(value: $v) }", "",
     "variables: must be defined @ variable.v"},
    {"FloatTakesAnInt", "{ float(value: 3) }", "", R"({"data":{"float":"3"}})"},
    {"FloatVariableTakesAnInt", "query($v: Float!) { float(value: $v) }", R"({"v":2})",
     R"({"data":{"float":"2"}})"},
    {"FloatVariable", "query($v: Float!) { float(value: $v) }", R"({"v":-1.25e2})",
     R"({"data":{"float":"-125"}})"},
    {"FloatVariableText", "query($v: Float!) { float(value: $v) }", R"({"v":"1.5"})",
     R"({"data":{"float":"1.5"}})"},
    {"FloatVariableNoNumber", "query($v: Float!) { float(value: $v) }", R"({"v":"x"})",
     "variables: cannot use string as Float @ variable.v"},
    {"BooleanLiteral", "{ boolean(value: false) }", "", R"({"data":{"boolean":true}})"},
    {"BooleanVariable", "query($v: Boolean!) { boolean(value: $v) }", R"({"v":true})",
     R"({"data":{"boolean":false}})"},
    {"BooleanVariableNumber", "query($v: Boolean!) { boolean(value: $v) }", R"({"v":1})",
     "variables: cannot use string as Boolean @ variable.v"},
    {"IDTakesAnIntAsText", "{ id(value: 42) }", "", R"({"data":{"id":"42"}})"},
    {"IDVariableInt", "query($v: ID!) { id(value: $v) }", R"({"v":7})", R"({"data":{"id":"7"}})"},
    {"IDVariableBool", "query($v: ID!) { id(value: $v) }", R"({"v":true})",
     "variables: cannot use bool as ID @ variable.v"},
    {"StringVariable", "query($v: String) { string(value: $v) }", R"({"v":"x"})",
     R"({"data":{"string":"\"x\""}})"},
    {"StringVariableBool", "query($v: String) { string(value: $v) }", R"({"v":false})",
     "variables: cannot use bool as String @ variable.v"},
    // Variable coercion keeps a number for String as its text, as the fixed
    // server's clients see it; the argument's decoder refuses it.
    {"StringVariableNumber", "query($v: String) { string(value: $v) }", R"({"v":5})",
     R"({"errors":[{"message":"cannot use value 5 as String","path":["string","value"]}],"data":{"string":null}})"},
    {"IDVariableText", "query($v: ID!) { id(value: $v) }", R"({"v":"a-1"})",
     R"({"data":{"id":"a-1"}})"},

    {"EnumLiteral", "{ saga(value: JEDI) }", "", R"({"data":{"saga":"JEDI"}})"},
    {"EnumVariable", "query($v: Episode!) { saga(value: $v) }", R"({"v":"NEW_HOPE"})",
     R"({"data":{"saga":"NEW_HOPE"}})"},
    // A variable's enum value matches a name in any letter case.
    {"EnumVariableOtherCase", "query($v: Episode!) { saga(value: $v) }", R"({"v":"jedi"})",
     R"({"data":{"saga":"JEDI"}})"},
    {"EnumListVariableOtherCase", "query($v: [Episode!]) { several(a: 1, c: $v) }",
     R"({"v":["Empire","new_hope"]})", R"({"data":{"several":"1 null [EMPIRE,NEW_HOPE]"}})"},
    {"EnumFieldVariableOtherCase", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"name":"a","saga":"jEdI"}})",
     R"({"data":{"search":"{name=\"a\" saga=JEDI tags=absent span=0..5 nested=absent when=absent}"}})"},
    {"EnumVariableUnknown", "query($v: Episode!) { saga(value: $v) }", R"({"v":"SITH"})",
     "variables: SITH is not a valid Episode @ variable.v"},
    {"EnumVariableNumber", "query($v: Episode!) { saga(value: $v) }", R"({"v":1})",
     "variables: 1 is not a valid Episode @ variable.v"},
    {"EnumVariableBool", "query($v: Episode!) { saga(value: $v) }", R"({"v":true})",
     "variables: enums must be ints or strings @ variable.v"},
    {"EnumLiteralAsText", R"({ saga(value: "JEDI") })", "",
     "validation: Enum \"Episode!\" cannot represent non-enum value: \"JEDI\". Did you mean the "
     "enum value \"JEDI\"?"},
};

// Defaults, absent and null, lists and input objects.
const Case kShapeCases[] = {
    {"DefaultWhenAbsent", "{ string }", "", R"({"data":{"string":"\"fallback\""}})"},
    {"ExplicitNullStaysNull", "{ string(value: null) }", "", R"({"data":{"string":null}})"},
    {"NullVariableStaysNull", "query($v: String) { string(value: $v) }", R"({"v":null})",
     R"({"data":{"string":null}})"},
    {"AbsentVariableTakesTheDefault", "query($v: String) { string(value: $v) }", "",
     R"({"data":{"string":"\"fallback\""}})"},
    {"AbsentListVariableTakesTheDefault", "query($v: [Episode!]) { several(a: 1, c: $v) }", "",
     R"({"data":{"several":"1 null [JEDI]"}})"},
    {"NullListVariableStaysNull", "query($v: [Episode!]) { several(a: 1, c: $v) }", R"({"v":null})",
     R"({"data":{"several":"1 null null"}})"},
    {"NullableWithoutDefault", "{ optionalInt }", "", R"({"data":{"optionalInt":"null"}})"},
    {"SeveralArgumentsAndListDefault", "{ several(a: 1) }", "",
     R"({"data":{"several":"1 null [JEDI]"}})"},
    {"SeveralArgumentsGiven", R"({ several(a: 2, b: "x", c: [EMPIRE, NEW_HOPE]) })", "",
     R"({"data":{"several":"2 \"x\" [EMPIRE,NEW_HOPE]"}})"},
    {"SingleValueIsAListOfOne", "{ several(a: 3, c: EMPIRE) }", "",
     R"({"data":{"several":"3 null [EMPIRE]"}})"},
    {"NestedLists", "{ matrix(rows: [[1, 2], null, [3]]) }", "",
     R"({"data":{"matrix":"[[1,2],null,[3]]"}})"},
    {"NestedListsSingleValues", "{ matrix(rows: 4) }", "", R"({"data":{"matrix":"[[4]]"}})"},
    {"NestedListsVariable", "query($r: [[Int!]]!) { matrix(rows: $r) }", R"({"r":[[5],[]]})",
     R"({"data":{"matrix":"[[5],[]]"}})"},
    {"NestedListsVariableNullItem", "query($r: [[Int!]]!) { matrix(rows: $r) }",
     R"({"r":[[5,null]]})", "variables: cannot be null @ variable.r.0.1"},
    {"InputObjectDefaults", R"({ search(filter: {name: "a"}) })", "",
     R"({"data":{"search":"{name=\"a\" saga=EMPIRE tags=absent span=0..5 nested=absent when=absent}"}})"},
    {"InputObjectNullAndNested",
     R"({ search(filter: {name: "a", saga: null, tags: "t", span: {from: 1}, nested: {name: "b", nested: null, when: "2024-02-29"}}) })",
     "",
     R"({"data":{"search":"{name=\"a\" saga=null tags=[\"t\"] span=1..absent nested={name=\"b\" saga=EMPIRE tags=absent span=0..5 nested=null when=2024/2/29} when=absent}"}})"},
    {"InputObjectVariable", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"name":"v","tags":["x","y"],"span":{"to":null},"saga":"JEDI"}})",
     R"({"data":{"search":"{name=\"v\" saga=JEDI tags=[\"x\",\"y\"] span=0..null nested=absent when=absent}"}})"},
    {"InputObjectVariableInsideLiteral",
     "query($e: Episode) { search(filter: {name: \"a\", saga: $e}) }", R"({"e":"NEW_HOPE"})",
     R"({"data":{"search":"{name=\"a\" saga=NEW_HOPE tags=absent span=0..5 nested=absent when=absent}"}})"},
    {"AbsentVariableInsideLiteralLeavesTheFieldOut",
     "query($e: Episode) { search(filter: {name: \"a\", saga: $e}) }", "",
     R"({"data":{"search":"{name=\"a\" saga=EMPIRE tags=absent span=0..5 nested=absent when=absent}"}})"},
    {"InputObjectUnknownField", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"name":"v","colour":1}})", "variables: unknown field @ variable.f.colour"},
    {"NestedDefaults", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"nested":{"name":"n","span":{}},"name":"x"}})",
     R"({"data":{"search":"{name=\"x\" saga=EMPIRE tags=absent span=0..5 nested={name=\"n\" saga=EMPIRE tags=absent span=0..absent nested=absent when=absent} when=absent}"}})"},
    {"InputObjectMissingRequired", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"nested":{}}})", "variables: must be defined @ variable.f.name"},
    {"InputObjectNestedMissingRequired", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"name":"a","nested":{"tags":[]}}})",
     "variables: must be defined @ variable.f.nested.name"},
    {"InputObjectNotAnObject", "query($f: Filter!) { search(filter: $f) }", R"({"f":[1]})",
     "variables: must be a Filter @ variable.f"},
    {"ResolvedList",
     "{ items(first: 2) @audited { id item { id } calendar { first days episode } } }", "",
     R"({"data":{"items":[{"id":"0","item":null,"calendar":{"first":"2024-01-02","days":)"
     R"(["2024-03-04","2025-05-06"],"episode":"JEDI"}},{"id":"1","item":{"id":"0"},"calendar":)"
     R"({"first":"2024-01-02","days":["2024-03-04","2025-05-06"],"episode":"JEDI"}}]}})"},
    {"MembersNamedLikeTypes", "{ window(value: {range: {to: 2}, episode: JEDI}) }", "",
     R"({"data":{"window":"0..2 JEDI"}})"},
    {"TheQueryRootAgain", "{ relay { relay { int(value: 1) } __typename } }", "",
     R"({"data":{"relay":{"relay":{"int":"1"},"__typename":"Query"}}})"},
    {"EveryFieldResolved", "{ counter { count(step: 3) } }", "",
     R"({"data":{"counter":{"count":6}}})"},
    {"ArgumentsOnANonRootField",
     R"({ item(id: 7) { id label(prefix: "n-") loud: label(prefix: "x", upper: true) } })", "",
     R"({"data":{"item":{"id":"7","label":"n-7","loud":"X7"}}})"},
};

// The custom scalar's codec: its refusal of a variable is a request error,
// of a literal an error at the argument and of a value written one at the
// field, and the other fields go on.
const Case kCustomCases[] = {
    {"DateLiteral", R"({ day(value: "2024-12-31") })", "", R"({"data":{"day":"2024-12-31"}})"},
    {"DateVariable", "query($d: Date!) { day(value: $d) }", R"({"d":"2000-01-02"})",
     R"({"data":{"day":"2000-01-02"}})"},
    {"DateRefused", R"({ day(value: "31/12/2024") int(value: 1) })", "",
     R"({"errors":[{"message":"not a date: want YYYY-MM-DD","path":["day","value"]}],"data":{"day":null,"int":"1"}})"},
    {"DateRefusedInsideAnInputObject", R"({ search(filter: {name: "a", when: "soon"}) })", "",
     R"({"errors":[{"message":"not a date: want YYYY-MM-DD","path":["search","filter","when"]}],"data":{"search":null}})"},
    {"DateRefusedInAVariable", "query($d: Date!) { day(value: $d) }", R"({"d":"x"})",
     "variables: not a date: want YYYY-MM-DD @ variable.d"},
    {"DateRefusedInsideAVariable", "query($f: Filter!) { search(filter: $f) }",
     R"({"f":{"name":"a","when":7}})", "variables: not a date: want YYYY-MM-DD @ variable.f.when"},
    {"WriteRefused", "{ badDate int(value: 1) }", "",
     R"({"errors":[{"message":"a date before year 1000 has no text","path":["badDate"]}],"data":{"badDate":null,"int":"1"}})"},
    {"SpecifiedBy", R"({ __type(name: "Date") { specifiedByURL } })", "",
     R"({"data":{"__type":{"specifiedByURL":"https://example.com/date"}}})"},
};

class InputCases : public ::testing::TestWithParam<Case> {};

// Each case gets fresh resolvers, so no call log carries over from one to the next.
TEST_P(InputCases, Body) {
  EXPECT_EQ(Execute(std::make_shared<Resolvers>(), GetParam().query, GetParam().variables),
            GetParam().expected);
}

// Makes a failing case show up by its name instead of by its index in the table.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// The prefix separates the three tables in the test names, as in
// Scalars/InputCases.Body/IntLiteral. A new row in a table is picked up without further changes
// here.
INSTANTIATE_TEST_SUITE_P(Scalars, InputCases, ::testing::ValuesIn(kScalarCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Shapes, InputCases, ::testing::ValuesIn(kShapeCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Custom, InputCases, ::testing::ValuesIn(kCustomCases), CaseName);

TEST(MutationTest, RootFieldsRunOneAfterAnotherInDocumentOrder) {
  auto resolvers = std::make_shared<Resolvers>();
  // The numbers prove the order: c is call 1, a is 2, the failing f takes 3 without showing it,
  // and b is 4. __typename is answered without a logged call. The aliases are not in alphabetical
  // order, so sorted execution or output would be noticed.
  EXPECT_EQ(Execute(resolvers, R"(mutation { c: record(step: "c") a: record(step: "a") )"
                               R"(f: fail(step: "f") __typename b: record(step: "b") })"),
            R"({"errors":[{"message":"failed at f","path":["f"]}],)"
            R"("data":{"c":"c#1","a":"a#2","f":null,"__typename":"Mutation","b":"b#4"}})");
  // The error at f did not keep b from running.
  EXPECT_EQ(resolvers->Calls(), (std::vector<std::string>{"c", "a", "f", "b"}));
}

TEST(MutationTest, ANonNullFieldThatFailsNullsTheDataAndStopsTheRest) {
  auto resolvers = std::make_shared<Resolvers>();
  // The record field is non-null, so its error cannot stay at b and the null moves up to the data.
  // The result of a is lost from the answer, although its call was made.
  EXPECT_EQ(Execute(resolvers, R"(mutation { a: record(step: "a") b: record(step: "boom") )"
                               R"(c: record(step: "c") })"),
            R"({"errors":[{"message":"failed at boom","path":["b"]}],"data":null})");
  // The missing "c" is the point here: the third field is not started after the failure.
  EXPECT_EQ(resolvers->Calls(), (std::vector<std::string>{"a", "boom"}));
}

TEST(MutationTest, FragmentsKeepTheOrderOfTheirFields) {
  auto resolvers = std::make_shared<Resolvers>();
  // The fragment's fields run at the place of its spread, between the first record and x, although
  // the fragment is defined after the operation. The steps are numbered in the expected order, so
  // each answer pairs a step with the same call number.
  EXPECT_EQ(
      Execute(resolvers, R"(mutation { record(step: "1") ...F x: record(step: "4") } )"
                         R"(fragment F on Mutation { y: record(step: "2") z: record(step: "3") })"),
      R"({"data":{"record":"1#1","y":"2#2","z":"3#3","x":"4#4"}})");
  EXPECT_EQ(resolvers->Calls(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(MutationTest, SubscriptionsAreStillUnsupported) {
  // The answer has no "validation: " prefix, so the document passes validation and is refused only
  // at execution. The error has no path, since no field was run.
  EXPECT_EQ(Execute(std::make_shared<Resolvers>(), "subscription { tick }"),
            R"({"errors":[{"message":"unsupported GraphQL operation"}],"data":null})");
}

}  // namespace
}  // namespace orv::inputs
