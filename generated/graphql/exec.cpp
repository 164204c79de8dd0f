#include "generated/graphql/exec.h"

#include <stdexcept>
#include <utility>

#include "generated/graphql/execution_context.h"
#include "generated/graphql/lookups.h"
#include "runtime/scalars.h"
#include "schema/schema_text.h"

namespace orv::generated {
namespace {

using runtime::Context;
using runtime::Fallible;
using runtime::FieldContext;
using runtime::FieldContextResult;
using runtime::Marshaled;
using runtime::Resolved;
using EC = executionContext;

// The schema has no input types, so the table of input decoders is empty.
struct InputDecoders {};
constexpr InputDecoders kInputDecoders;

constexpr std::string_view kRequiredTypes[] = {"Query", "Human"};

// The descriptor tables of the object types.

constexpr std::string_view queryImplementors[] = {"Query"};
constexpr runtime::JsonText kQueryTypename("\"Query\"");
constexpr runtime::ObjectField<EC, void> kQueryFields[] = {
    {"human", kNullable, &EC::_Query_human, &EC::fieldContext_Query_human,
     [](const EC& ec, int64_t child, const gql::RawArgs& raw) -> runtime::ComplexityEstimate {
       const auto& estimate = ec.executable_schema->complexity.Query.Human;
       if (!estimate) return {0, false};
       Fallible<runtime::ArgumentMap> args = ec.field_Query_human_args(Context(), raw);
       if (!args.Ok()) return {0, false};
       return runtime::Estimate(estimate, child, args.value.Text("id"));
     }},
};
constexpr runtime::ObjectType<EC, void> kQueryType = {"Query", &kQueryTypename, queryImplementors,
                                                      kQueryFields};

constexpr std::string_view humanImplementors[] = {"Human"};
constexpr runtime::JsonText kHumanTypename("\"Human\"");
constexpr runtime::ObjectField<EC, Human> kHumanFields[] = {
    {"id", kNonNull, &EC::_Human_id, &EC::fieldContext_Human_id,
     [](const EC& ec, int64_t child, const gql::RawArgs&) {
       return runtime::Estimate(ec.executable_schema->complexity.Human.ID, child);
     }},
    {"name", kNonNull, &EC::_Human_name, &EC::fieldContext_Human_name,
     [](const EC& ec, int64_t child, const gql::RawArgs&) {
       return runtime::Estimate(ec.executable_schema->complexity.Human.Name, child);
     }},
    {"friends", kNonNull, &EC::_Human_friends, &EC::fieldContext_Human_friends,
     [](const EC& ec, int64_t child, const gql::RawArgs&) {
       return runtime::Estimate(ec.executable_schema->complexity.Human.Friends, child);
     }},
};
constexpr runtime::ObjectType<EC, Human> kHumanType = {"Human", &kHumanTypename, humanImplementors,
                                                       kHumanFields};

}  // namespace

runtime::ChildLookup HumanLookup(const executionContext* ec) {
  return runtime::ChildLookup::Object(&runtime::LookupChild<kHumanType>, ec);
}

// The executable schema.

const std::vector<gql::Source>& Sources() {
  static const std::vector<gql::Source> list = {
      {"../../schema/schema.graphql", schema::SchemaText(), false}};
  return list;
}

const runtime::SchemaLoad& LoadedSchema() {
  static const runtime::SchemaLoad load = runtime::LoadSchema(Sources(), kRequiredTypes);
  return load;
}

const gql::Schema& ParsedSchema() {
  const runtime::SchemaLoad& load = LoadedSchema();
  if (load.schema == nullptr) throw std::runtime_error(load.error);
  return *load.schema;
}

executableSchema::executableSchema(Config cfg)
    : SchemaExecutor(ParsedSchema(), &kInputDecoders),
      resolvers(std::move(cfg.Resolvers)),
      directives(cfg.Directives),
      complexity(std::move(cfg.Complexity)),
      query_type(Type("Query")),
      human_type(Type("Human")) {}

std::shared_ptr<runtime::ExecutableSchema> NewExecutableSchema(Config cfg) {
  return std::make_shared<executableSchema>(std::move(cfg));
}

runtime::ComplexityEstimate executableSchema::Complexity(std::string_view type_name,
                                                         std::string_view field_name,
                                                         int64_t child_complexity,
                                                         const gql::RawArgs& raw_args) const {
  executionContext ec(nullptr, this);
  if (type_name == "Query") {
    return runtime::FieldComplexity(kQueryType, ec, field_name, child_complexity, raw_args);
  }
  if (type_name == "Human") {
    return runtime::FieldComplexity(kHumanType, ec, field_name, child_complexity, raw_args);
  }
  return {0, false};
}

const Marshaled* executableSchema::RunQueryRoot(const Context& ctx,
                                                const gql::MergedSelections& root) const {
  executionContext ec(ctx.operation, this);
  return ec._Query(ctx, root);
}

// Argument decoders.

Fallible<runtime::ArgumentMap> executionContext::field_Query_human_args(
    const Context& ctx, const gql::RawArgs& raw) const {
  return runtime::DecodeArgument<std::string>(
      ctx, raw, "id",
      [&](const Context& c, const gql::RawValue& v) { return unmarshalNID2string(c, v); }, "");
}

// Scalar input decoders.

Fallible<std::string> executionContext::unmarshalNID2string(const Context& ctx,
                                                            const gql::RawValue& v) const {
  return runtime::UnmarshalID(ctx, v);
}

// Query.

const Marshaled* executionContext::_Query(const Context& ctx, const Selections& sel) const {
  return runtime::ExecuteRoot(*this, ctx, sel, executable_schema->query_type, kQueryType,
                              [this](const Context& c, const CollectedField& field) {
                                return introspection.RunRootField(c, field);
                              });
}

FieldContextResult executionContext::fieldContext_Query_human(const Context& ctx,
                                                              const CollectedField& field) const {
  return runtime::BuildWithArguments(
      ctx, runtime::MakeBuilt("Query", field, kMethod, kResolver, HumanLookup(this)),
      [&](const Context& c, const gql::RawArgs& raw) { return field_Query_human_args(c, raw); });
}

const Marshaled* executionContext::_Query_human(const Context& ctx,
                                                const CollectedField& field) const {
  using Record = std::unique_ptr<Human>;
  return runtime::RunField<Record>(
      ctx, fieldContext_Query_human(ctx, field), kNullable,
      [&](const Context& c, const FieldContext& self) {
        support::Result<Record> found =
            executable_schema->resolvers->Query().Human(c, self.args.Text("id"));
        Resolved<Record> resolved{std::move(found.value), std::nullopt};
        if (found.error) {
          resolved.error.emplace(found.error->Message());
          resolved.error->cause = found.error->Message();
        }
        return resolved;
      },
      [&](const Context& c, const Record& human) {
        return marshalOHuman(c, field.selections, human.get());
      });
}

// Human.

const Marshaled* executionContext::_Human(const Context& ctx, const Selections& sel,
                                          const Human& obj) const {
  return runtime::ExecuteObject(*this, ctx, sel, executable_schema->human_type, kHumanType, obj);
}

FieldContextResult executionContext::fieldContext_Human_id(const Context&,
                                                           const CollectedField& field) const {
  return runtime::MakeBuilt("Human", field, kAttribute, kNotResolver,
                            runtime::ChildLookup::Leaf("ID"));
}

FieldContextResult executionContext::fieldContext_Human_name(const Context&,
                                                             const CollectedField& field) const {
  return runtime::MakeBuilt("Human", field, kAttribute, kNotResolver,
                            runtime::ChildLookup::Leaf("String"));
}

FieldContextResult executionContext::fieldContext_Human_friends(const Context&,
                                                                const CollectedField& field) const {
  return runtime::MakeBuilt("Human", field, kAttribute, kNotResolver, HumanLookup(this));
}

const Marshaled* executionContext::_Human_id(const Context& ctx, const CollectedField& field,
                                             const Human& obj) const {
  return runtime::BuiltField(
      *this, ctx, field, fieldContext_Human_id(ctx, field), kNonNull,
      [&](const FieldContext&) { return std::string_view(obj.ID); },
      &executionContext::marshalNID2string);
}

const Marshaled* executionContext::_Human_name(const Context& ctx, const CollectedField& field,
                                               const Human& obj) const {
  return runtime::BuiltField(
      *this, ctx, field, fieldContext_Human_name(ctx, field), kNonNull,
      [&](const FieldContext&) { return std::string_view(obj.Name); },
      &executionContext::marshalNString2string);
}

const Marshaled* executionContext::_Human_friends(const Context& ctx, const CollectedField& field,
                                                  const Human& obj) const {
  // The raw value is the record's own list, not a copy.
  return runtime::BuiltField(
      *this, ctx, field, fieldContext_Human_friends(ctx, field), kNonNull,
      [&](const FieldContext&) { return &obj.Friends; },
      [this](const Context& c, const Selections& sel, const FriendList* list) {
        return marshalNHumanList(c, sel, *list);
      });
}

// Output marshalers.

const Marshaled* executionContext::marshalOHuman(const Context& ctx, const Selections& sel,
                                                 const Human* v) const {
  if (v == nullptr) return runtime::Null();
  return _Human(ctx, sel, *v);
}

const Marshaled* executionContext::marshalNHumanList(const Context& ctx, const Selections& sel,
                                                     const FriendList& v) const {
  if (!v.has_value()) return runtime::Array::Empty();
  // No field of Human has a resolver: an element is read off the model.
  return runtime::MarshalList(ctx, std::span<const std::shared_ptr<const Human>>(*v),
                              runtime::NullElement::kStays, runtime::Work::kSmall,
                              [&](const Context& c, const std::shared_ptr<const Human>& element) {
                                return marshalOHuman(c, sel, element.get());
                              });
}

const Marshaled* executionContext::marshalNID2string(const Context& ctx, const Selections&,
                                                     std::string_view v) const {
  return runtime::MarshalID(ctx, v);
}

const Marshaled* executionContext::marshalNString2string(const Context& ctx, const Selections&,
                                                         std::string_view v) const {
  return runtime::MarshalString(*ctx.arena, v);
}

}  // namespace orv::generated
