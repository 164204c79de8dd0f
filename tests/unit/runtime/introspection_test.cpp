/*
 * Calls the introspection lookups, their argument decoders and the scalar conversions directly,
 * without executing a whole operation. The Fields fixture parses a query, wires up a context and
 * collects the root fields; a test then collects children level by level and passes each to the
 * child function of the context above it. Lookups report failure in their result, while argument
 * errors are also recorded in the response shared by the fixture.
 */
#include "runtime/introspection.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "gql/execution/collect.h"
#include "gql/language/parser.h"
#include "gql/test_schema.h"
#include "runtime/context.h"
#include "runtime/pipeline.h"
#include "runtime/scalars.h"
#include "support/arena.h"

namespace orv::runtime {
namespace {

using gql::CollectedField;
using gql::RawValue;

// One parsed operation on a small schema, its collected root fields and an
// introspection over it, for calling the builders and lookups directly.
class Fields {
 public:
  // The context must be complete before the last line, because Collect reads the operation through
  // it and allocates from the arena. The introspection object gets the address of operation_ at
  // construction, so it sees the fields filled in here.
  explicit Fields(std::string_view query)
      : schema_(gql::LoadTestSchema("type Query { pet: Pet } type Pet { name: String }")),
        types_(*schema_),
        introspection_(&operation_, &types_) {
    gql::ParseResult parsed = gql::ParseQuery(query);
    EXPECT_TRUE(parsed) << parsed.error.message;
    operation_.document = parsed.document;
    operation_.operation = parsed.document->Operations().front();
    operation_.disable_introspection = false;
    ctx_.operation = &operation_;
    ctx_.response = &response_;
    ctx_.arena = &arena_;
    roots_ = Collect(gql::MergedSelections(operation_.operation->selections), "Query");
  }

  const Introspection& Intro() const { return introspection_; }
  const Context& Ctx() const { return ctx_; }
  ResponseContext& Response() { return response_; }
  const CollectedField& Root(size_t i) const { return roots_[i]; }
  // The collected children of a field, for an object of `type`.
  std::span<const CollectedField> Children(const CollectedField& field, std::string_view type) {
    return Collect(field.selections, type);
  }

 private:
  std::span<const CollectedField> Collect(const gql::MergedSelections& selections,
                                          std::string_view type) {
    // Both containers are deques because push_back on a deque leaves references to existing
    // elements valid. Names and views handed to earlier collections therefore survive later calls,
    // which a vector would not ensure.
    type_names_.push_back(std::string(type));
    implementors_.push_back(type_names_.back());
    return gql::CollectFields(ScopeOf(ctx_), selections,
                              std::span<const std::string_view>(&implementors_.back(), 1),
                              schema_->FindType(type), &arena_);
  }

  // Declaration order matters: types_ is built from the schema, and introspection_ takes the
  // addresses of operation_ and types_.
  std::shared_ptr<const gql::Schema> schema_;
  IntrospectionTypes types_;
  OperationContext operation_;
  Introspection introspection_;
  support::Arena arena_;
  ResponseContext response_;
  Context ctx_;
  std::span<const CollectedField> roots_;
  std::deque<std::string> type_names_;
  std::deque<std::string_view> implementors_;
};

// Empty text means that the lookup succeeded.
std::string ErrorOf(const FieldContextResult& result) {
  return result.error.has_value() ? result.error->message : "";
}

TEST(IntrospectionTest, IntrospectionLookups) {
  Fields fields(
      R"({ __schema { description types { fields(includeDeprecated: true) { isDeprecated } kind enumValues(includeDeprecated: null) { name } } directives { locations } nope } })");
  const CollectedField& schema = fields.Root(0);
  FieldContextResult built = fields.Intro().SchemaRootContext(fields.Ctx(), schema);
  ASSERT_FALSE(built.error.has_value());
  EXPECT_EQ(built.context.object, "Query");
  EXPECT_TRUE(built.context.is_method);
  EXPECT_FALSE(built.context.is_resolver);
  std::span<const CollectedField> children = fields.Children(schema, "__Schema");
  // The unknown field "nope" is collected like the others; it is refused only when its context is
  // looked up.
  ASSERT_EQ(children.size(), 4u);

  // Children keep the query's order: description is 0, types 1, directives 2 and nope 3.
  FieldContextResult description = built.context.child(fields.Ctx(), children[0]);
  ASSERT_FALSE(description.error.has_value());
  EXPECT_EQ(description.context.object, "__Schema");
  EXPECT_TRUE(description.context.is_method);
  // A leaf has no children to collect, so its own field serves as the argument. The lookup has to
  // fail because of the parent's type.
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
  // The value comes from the query's literal true; leaving the argument out gives false, as the
  // decoder test below shows.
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
  EXPECT_EQ(ErrorOf(enum_values), "<nil> is not a bool");
  // Exactly one: the four failed lookups above reported their errors only in their results, while
  // the explicit null for a boolean argument was also recorded in the response.
  EXPECT_EQ(fields.Response().Errors().size(), 1u);

  FieldContextResult directives = built.context.child(fields.Ctx(), children[2]);
  std::span<const CollectedField> directive_children = fields.Children(children[2], "__Directive");
  FieldContextResult locations = directives.context.child(fields.Ctx(), directive_children[0]);
  ASSERT_FALSE(locations.error.has_value());
  // Unlike the schema root and its description, locations is not marked as a method.
  EXPECT_FALSE(locations.context.is_method);
  EXPECT_EQ(ErrorOf(locations.context.child(fields.Ctx(), directive_children[0])),
            "field of type __DirectiveLocation does not have child fields");
}

TEST(IntrospectionTest, ArgumentDecodersStoreTheAbsentValue) {
  // The query only supplies a context; the decoders get their arguments from the empty map below.
  Fields fields("{ __typename }");
  gql::RawArgs empty;
  auto type = fields.Intro().TypeArgs(fields.Ctx(), empty);
  // The key must be present even though no argument was given, so code reading the arguments can
  // tell a decoded set from one that lacks the entry.
  ASSERT_NE(type.value.Find("name"), nullptr);
  auto type_fields = fields.Intro().TypeFieldsArgs(fields.Ctx(), empty);
  ASSERT_NE(type_fields.value.Find("includeDeprecated"), nullptr);
  // An omitted includeDeprecated reads as false, whereas an explicit null is an error in the
  // lookup test above.
  EXPECT_FALSE(type_fields.value.Bool("includeDeprecated"));
  auto enum_values = fields.Intro().TypeEnumValuesArgs(fields.Ctx(), empty);
  ASSERT_NE(enum_values.value.Find("includeDeprecated"), nullptr);
}

TEST(ScalarsTest, ScalarInputConversions) {
  const Context ctx;
  // One input and the text expected from each of the three conversions; a refusal is written as
  // "error: " and its message.
  struct Row {
    RawValue value;
    const char* id;
    const char* string;
    const char* boolean;
  };
  // Strings convert to booleans without regard to case, and "x\"y" gives false, not an error.
  // Floats get six decimals, so 1.5 becomes "1.500000". Null turns into the text "null" for ID and
  // String, but Boolean refuses it. The long number exceeds the int64 range and is accepted by ID
  // alone.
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
  // Brings all results into the table's form. The branch has to be chosen at compile time, since a
  // bool value cannot be returned as a string.
  auto text = [](const auto& result) -> std::string {
    if (result.error) return "error: " + result.error->message;
    if constexpr (std::is_same_v<std::decay_t<decltype(result.value)>, bool>) {
      return result.value ? "true" : "false";
    } else {
      return result.value;
    }
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text(UnmarshalID(ctx, row.value)), row.id) << row.id;
    EXPECT_EQ(text(UnmarshalString(ctx, row.value)), row.string) << row.string;
    EXPECT_EQ(text(UnmarshalBoolean(ctx, row.value)), row.boolean) << row.boolean;
  }
}

}  // namespace
}  // namespace orv::runtime
