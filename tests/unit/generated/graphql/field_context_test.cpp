/*
 * Calls the generated context builders, child lookups, argument decoders and scalar conversions
 * directly, without executing an operation. A helper class parses a query, collects its root
 * fields and owns the arena and response that the calls work with. The lookup tests build a root
 * field's context, then feed collected child fields to that context's child function, going down
 * the query one level at a time. An error can appear in the returned result, in the shared
 * response or in both, and the tests pin down which.
 */
#include <deque>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "exec_fixture.h"
#include "generated/graphql/execution_context.h"
#include "support/arena.h"

namespace orv::generated {
namespace {

using gql::CollectedField;
using gql::RawValue;
using runtime::FieldContextResult;

// One parsed operation, its collected root fields and an execution context
// over it, for calling the generated builders and lookups directly.
class Fields {
 public:
  // The schema fixture is cast by reference, so a schema of another type throws std::bad_cast here
  // instead of giving a null pointer.
  explicit Fields(std::string_view query, fixture::Validated validated = fixture::Validated::kYes)
      : operation_(query, {}, validated),
        ec_(&operation_.context, &dynamic_cast<const executableSchema&>(fixture::Schema())) {
    ctx_.operation = &operation_.context;
    ctx_.response = &response_;
    ctx_.arena = &arena_;
    // Collecting comes last because Collect derives its scope from ctx_ and passes the arena on,
    // so the pointers above have to be set first. The selections are collected as those of type
    // Query.
    roots_ = Collect(gql::MergedSelections(operation_.context.operation->selections), "Query");
  }

  const executionContext& Ec() const { return ec_; }
  const runtime::Context& Ctx() const { return ctx_; }
  runtime::ResponseContext& Response() { return response_; }
  // The index is not checked: i must be below the number of collected root fields.
  const CollectedField& Root(size_t i) const { return roots_[i]; }
  // The collected children of a field, for an object of `type`.
  std::span<const CollectedField> Children(const CollectedField& field, std::string_view type) {
    return Collect(field.selections, type);
  }

 private:
  // Copies the type name, stores a view of the copy and passes that single view as the list of
  // implementors. The span points into implementors_, so both the string and the view have to stay
  // where they are after the call.
  std::span<const CollectedField> Collect(const gql::MergedSelections& selections,
                                          std::string_view type) {
    type_names_.push_back(std::string(type));
    implementors_.push_back(type_names_.back());
    return gql::CollectFields(runtime::ScopeOf(ctx_), selections,
                              std::span<const std::string_view>(&implementors_.back(), 1),
                              parsedSchema.FindType(type), &arena_);
  }

  // Members are constructed in declaration order, and ec_ is given the address of
  // operation_.context, so operation_ has to stay above it.
  fixture::Operation operation_;
  executionContext ec_;
  support::Arena arena_;
  runtime::ResponseContext response_;
  // Holds pointers to sibling members, so a copied or moved Fields would still point into the
  // object it came from.
  runtime::Context ctx_;
  std::span<const CollectedField> roots_;
  // Appending to a deque leaves existing elements in place. In a vector, growth would move the
  // strings and views that earlier collections were given.
  std::deque<std::string> type_names_;
  std::deque<std::string_view> implementors_;
};

// No error gives an empty string, so comparing with an expected message also fails when the call
// unexpectedly succeeds.
std::string ErrorOf(const FieldContextResult& result) {
  return result.error.has_value() ? result.error->message : "";
}

// The children are indexed in query order: 0 name, 1 friends, 2 age, 3 __typename, 4 id. Human has
// no `age`, which is why the query is not validated.
TEST(FieldContextTest, HumanContextAndItsChildLookups) {
  Fields fields(R"({ human(id: "pelvar") { name friends { id } age __typename id } })",
                fixture::Validated::kNo);
  const CollectedField& human = fields.Root(0);
  FieldContextResult built = fields.Ec().fieldContext_Query_human(fields.Ctx(), human);
  ASSERT_FALSE(built.error.has_value());
  const runtime::FieldContext& context = built.context;
  EXPECT_EQ(context.object, "Query");
  EXPECT_TRUE(context.is_method);
  EXPECT_TRUE(context.is_resolver);
  EXPECT_EQ(context.args.Text("id"), "pelvar");
  // Building the context decodes the arguments but resolves nothing, so the result is still empty.
  EXPECT_FALSE(context.result.HasValue());

  std::span<const CollectedField> children = fields.Children(human, "Human");
  // Collection does not drop names the type lacks: `age` counts among the five and fails only when
  // it is looked up.
  ASSERT_EQ(children.size(), 5u);
  FieldContextResult name = context.child(fields.Ctx(), children[0]);
  ASSERT_FALSE(name.error.has_value());
  EXPECT_EQ(name.context.object, "Human");
  EXPECT_FALSE(name.context.is_method);
  EXPECT_FALSE(name.context.is_resolver);
  // The field passed in is just one at hand; the message names the leaf's type, not the field.
  EXPECT_EQ(ErrorOf(name.context.child(fields.Ctx(), children[0])),
            "field of type String does not have child fields");

  FieldContextResult friends = context.child(fields.Ctx(), children[1]);
  ASSERT_FALSE(friends.error.has_value());
  // The elements of `friends` are Human objects, so the selections below it are collected for
  // Human again.
  std::span<const CollectedField> friend_children = fields.Children(children[1], "Human");
  FieldContextResult friend_id = friends.context.child(fields.Ctx(), friend_children[0]);
  ASSERT_FALSE(friend_id.error.has_value());
  EXPECT_EQ(friend_id.context.object, "Human");
  EXPECT_EQ(ErrorOf(friend_id.context.child(fields.Ctx(), children[1])),
            "field of type ID does not have child fields");

  EXPECT_EQ(ErrorOf(context.child(fields.Ctx(), children[2])),
            "no field named \"age\" was found under type Human");
  EXPECT_EQ(ErrorOf(context.child(fields.Ctx(), children[3])),
            "no field named \"__typename\" was found under type Human");
  // Lookups record nothing.
  EXPECT_FALSE(fields.Response().HasErrors());
}

// The failed conversion comes back in the result and is also recorded in the response, with a path
// that ends in the argument name. The count of one would catch the builder and the decoder both
// recording it.
TEST(FieldContextTest, ArgumentErrorIsRecordedOnceAtTheArgument) {
  Fields fields(R"({ human(id: [1]) { id } })", fixture::Validated::kNo);
  FieldContextResult built = fields.Ec().fieldContext_Query_human(fields.Ctx(), fields.Root(0));
  EXPECT_EQ(ErrorOf(built), "list is not a string");
  runtime::ErrorList errors = fields.Response().Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "list is not a string");
  EXPECT_EQ(errors[0].path, (runtime::Path{"human", "id"}));
}

// Children of __schema are 0 description, 1 types, 2 directives and 3 the unknown `nope`; those of
// types are 0 fields, 1 kind and 2 enumValues.
TEST(FieldContextTest, IntrospectionLookups) {
  Fields fields(
      R"({ __schema { description types { fields(includeDeprecated: true) { isDeprecated } kind enumValues(includeDeprecated: null) { name } } directives { locations } nope } })",
      fixture::Validated::kNo);
  const CollectedField& schema = fields.Root(0);
  FieldContextResult built = fields.Ec().fieldContext_Query___schema(fields.Ctx(), schema);
  ASSERT_FALSE(built.error.has_value());
  EXPECT_EQ(built.context.object, "Query");
  EXPECT_TRUE(built.context.is_method);
  EXPECT_FALSE(built.context.is_resolver);
  std::span<const CollectedField> children = fields.Children(schema, "__Schema");
  ASSERT_EQ(children.size(), 4u);

  FieldContextResult description = built.context.child(fields.Ctx(), children[0]);
  ASSERT_FALSE(description.error.has_value());
  EXPECT_EQ(description.context.object, "__Schema");
  EXPECT_TRUE(description.context.is_method);
  EXPECT_EQ(ErrorOf(description.context.child(fields.Ctx(), children[0])),
            "field of type String does not have child fields");
  EXPECT_EQ(ErrorOf(built.context.child(fields.Ctx(), children[3])),
            "no field named \"nope\" was found under type __Schema");

  FieldContextResult types = built.context.child(fields.Ctx(), children[1]);
  ASSERT_FALSE(types.error.has_value());
  std::span<const CollectedField> type_children = fields.Children(children[1], "__Type");
  // A fields child decodes its arguments when it is looked up.
  FieldContextResult type_fields = types.context.child(fields.Ctx(), type_children[0]);
  ASSERT_FALSE(type_fields.error.has_value());
  EXPECT_TRUE(type_fields.context.args.Bool("includeDeprecated"));
  std::span<const CollectedField> field_children = fields.Children(type_children[0], "__Field");
  FieldContextResult is_deprecated = type_fields.context.child(fields.Ctx(), field_children[0]);
  EXPECT_EQ(ErrorOf(is_deprecated.context.child(fields.Ctx(), field_children[0])),
            "field of type Boolean does not have child fields");
  FieldContextResult kind = types.context.child(fields.Ctx(), type_children[1]);
  EXPECT_EQ(ErrorOf(kind.context.child(fields.Ctx(), type_children[1])),
            "field of type __TypeKind does not have child fields");
  // ... and records their errors then.
  FieldContextResult enum_values = types.context.child(fields.Ctx(), type_children[2]);
  // An explicit null differs from a missing argument: null reaches the bool conversion and is
  // refused, while a missing includeDeprecated on `fields` decodes to false.
  EXPECT_EQ(ErrorOf(enum_values), "<nil> is not a bool");
  // Several lookups above failed as well, but those for unknown names and below leaves only return
  // their error. The refused argument is the one that gets recorded.
  EXPECT_EQ(fields.Response().Errors().size(), 1u);

  FieldContextResult directives = built.context.child(fields.Ctx(), children[2]);
  std::span<const CollectedField> directive_children = fields.Children(children[2], "__Directive");
  FieldContextResult locations = directives.context.child(fields.Ctx(), directive_children[0]);
  ASSERT_FALSE(locations.error.has_value());
  // Contrast with `description` on __Schema above, where is_method is true.
  EXPECT_FALSE(locations.context.is_method);
  EXPECT_EQ(ErrorOf(locations.context.child(fields.Ctx(), directive_children[0])),
            "field of type __DirectiveLocation does not have child fields");
}

// With no arguments given, each decoder still stores an entry under the argument's name, so Find
// does not return null. The entry for `id` reads as an empty string and includeDeprecated on
// `fields` as false; a missing `id` is no error at this stage. The query only supplies a context.
TEST(FieldContextTest, ArgumentDecodersStoreTheAbsentValue) {
  Fields fields("{ __typename }");
  gql::RawArgs empty;
  auto human = fields.Ec().field_Query_human_args(fields.Ctx(), empty);
  ASSERT_TRUE(human.Ok());
  ASSERT_NE(human.value.Find("id"), nullptr);
  EXPECT_EQ(human.value.Text("id"), "");
  auto type = fields.Ec().field_Query___type_args(fields.Ctx(), empty);
  ASSERT_NE(type.value.Find("name"), nullptr);
  auto type_fields = fields.Ec().field___Type_fields_args(fields.Ctx(), empty);
  ASSERT_NE(type_fields.value.Find("includeDeprecated"), nullptr);
  EXPECT_FALSE(type_fields.value.Bool("includeDeprecated"));
  auto enum_values = fields.Ec().field___Type_enumValues_args(fields.Ctx(), empty);
  ASSERT_NE(enum_values.value.Find("includeDeprecated"), nullptr);
}

TEST(FieldContextTest, ScalarInputConversions) {
  Fields fields("{ __typename }");
  const executionContext& ec = fields.Ec();
  const runtime::Context& ctx = fields.Ctx();
  // Expected text for each conversion of one input. Failures are written as "error: " plus the
  // message, so they fit the same columns as values.
  struct Row {
    RawValue value;
    const char* id;
    const char* string;
    const char* boolean;
  };
  // Strings convert to bool without an error: "TrUe" gives true whatever its case, and x"y gives
  // false. Null becomes the text "null" as an ID or String but is refused as a Boolean. The Number
  // row exceeds the int64 range; ID keeps its digits while String refuses it.
  const Row rows[] = {
      {RawValue::String("x\"y"), "x\"y", "x\"y", "false"},
      {RawValue::String("TrUe"), "TrUe", "TrUe", "true"},
      {RawValue::Int(-7), "-7", "-7", "error: int64 is not a bool"},
      {RawValue::Number("12345678901234567890"), "12345678901234567890",
       "error: number is not a string", "error: number is not a bool"},
      {RawValue::Float(1.5), "1.500000", "1.500000", "error: float64 is not a bool"},
      {RawValue::Bool(true), "true", "true", "true"},
      {RawValue::Bool(false), "false", "false", "false"},
      {RawValue(), "null", "null", "error: <nil> is not a bool"},
      {RawValue::List({}), "error: list is not a string", "error: list is not a string",
       "error: list is not a bool"},
      {RawValue::Map({}), "error: map is not a string", "error: map is not a string",
       "error: map is not a bool"},
  };
  // The value is a bool for one conversion and a string for the others. With `if constexpr` the
  // branch that would not compile for the given type is discarded.
  auto text = [](const auto& result) -> std::string {
    if (result.error) return "error: " + result.error->message;
    if constexpr (std::is_same_v<std::decay_t<decltype(result.value)>, bool>) {
      return result.value ? "true" : "false";
    } else {
      return result.value;
    }
  };
  for (const Row& row : rows) {
    // The streamed value identifies the failing row, since all rows share these lines.
    EXPECT_EQ(text(ec.unmarshalNID2string(ctx, row.value)), row.id) << row.id;
    EXPECT_EQ(text(ec.unmarshalNString2string(ctx, row.value)), row.string) << row.string;
    EXPECT_EQ(text(ec.unmarshalOBoolean2bool(ctx, row.value)), row.boolean) << row.boolean;
  }
}

}  // namespace
}  // namespace orv::generated
