/*
 * Executes GraphQL queries against the Query and Human types. Exec hands out a handler whose first
 * call runs the operation in RunQuery, which sets up an arena and a context for the run, builds
 * the answer through _Query and writes it as JSON. Below that, each field method pairs a field
 * context with a way to get the value and a marshaler that turns it into output nodes. The nodes
 * must be written before the arena goes. The parsed schema is loaded once per process, and each
 * executableSchema keeps pointers into it.
 */
#include "generated/graphql/exec.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "generated/graphql/execution_context.h"
#include "generated/graphql/lookups.h"
#include "generated/graphql/messages.h"
#include "gql/typesystem/prelude.h"
#include "runtime/collect_cache.h"
#include "schema/schema_text.h"
#include "support/arena.h"
#include "support/fd_write.h"

namespace orv::generated {
namespace {

using runtime::Context;
using runtime::Fallible;
using runtime::FieldContext;
using runtime::FieldContextResult;
using runtime::Marshaled;
using runtime::Resolved;

// The schema has no input types, so the table of input decoders is empty.
struct InputDecoders {};
constexpr InputDecoders kInputDecoders;

constexpr std::string_view queryImplementors[] = {"Query"};
constexpr std::string_view humanImplementors[] = {"Human"};
// The quotes belong to the text, as these constants are ready-made JSON. Being static, they can be
// pointed to from any answer without a copy in its arena.
constexpr runtime::JsonText kQueryTypename("\"Query\"");
constexpr runtime::JsonText kHumanTypename("\"Human\"");

// One row per field: its name, whether it may be null, and the method that produces it.
// ExecuteObject gets the rows through kHumanType, so a new field of Human needs a row here as well
// as its method.
constexpr runtime::ObjectField<executionContext, Human> kHumanFields[] = {
    {"id", kNonNull, &executionContext::_Human_id},
    {"name", kNonNull, &executionContext::_Human_name},
    {"friends", kNonNull, &executionContext::_Human_friends},
};
constexpr runtime::ObjectType<executionContext, Human> kHumanType = {
    &kHumanTypename, humanImplementors, kHumanFields};

// Runs a query operation and writes its answer.
runtime::Response RunQuery(const executionContext& ec, const Context& ctx) {
  // The typical operation needs less than this; larger ones go on in blocks.
  alignas(std::max_align_t) std::byte initial[4096];
  support::Arena arena(initial);
  const runtime::OperationContext& operation = *ec.operation_context;
  // A freshly parsed document gives the lease no document to work with. Get may return null, which
  // the choice of selections for _Query below allows for by merging them directly.
  gql::CollectMemoLease memo(operation.fresh_document ? nullptr : operation.document);
  runtime::CollectCache collect_cache;
  collect_cache.memo = memo.Get();
  // Works on a copy, so the caller's context stays as it was. The field, path and root field are
  // cleared because this run starts at the top. The arena and the cache are locals of this
  // function, so no context derived from this one may outlive the call.
  Context run_ctx = ctx;
  run_ctx.operation = ec.operation_context;
  run_ctx.field = nullptr;
  run_ctx.path = nullptr;
  run_ctx.root_field = nullptr;
  run_ctx.arena = &arena;
  run_ctx.collect_cache = &collect_cache;
  run_ctx.input_decoders = &kInputDecoders;
  const Marshaled* root = ec._Query(
      run_ctx, memo.Get() != nullptr ? memo.Get()->Root(*operation.operation)
                                     : gql::MergedSelections(operation.operation->selections));
  runtime::Response response;
  // The root node was allocated from the arena, so the text is written here, before the return
  // ends the arena.
  response.data.emplace(runtime::WriteJsonText(arena, root));
  return response;
}

// The response handler of a query: runs it on the first call, yields nothing
// afterwards. Two plain pointers, so that std::function holds it without an
// allocation of its own; the operation is cleared once it has run.
struct QueryHandler {
  // Neither pointer owns anything: the schema and the operation must outlive the handler.
  const executableSchema* schema;
  const runtime::OperationContext* operation;

  std::optional<runtime::Response> operator()(const Context& ctx) {
    if (operation == nullptr) return std::nullopt;
    // The operation is cleared before the run starts, not after it, so a run that throws is not
    // repeated by the next call.
    executionContext ec(std::exchange(operation, nullptr), schema);
    return RunQuery(ec, ctx);
  }
};
// Guards the small size that std::function can store in place. A third pointer would make 24 bytes
// on a 64-bit platform and stop the build.
static_assert(std::is_trivially_copyable_v<QueryHandler> && sizeof(QueryHandler) <= 16);

// Ends the process when the type is missing, so callers can take the address of the result without
// a null check.
const gql::TypeDefinition& MustFind(const gql::Schema& schema, std::string_view name) {
  const gql::TypeDefinition* definition = schema.FindType(name);
  if (definition == nullptr) {
    support::WriteFully(STDERR_FILENO, fmt::format("the schema lacks the type {}\n", name));
    std::exit(1);
  }
  return *definition;
}

}  // namespace

// The list is a static inside a function, so it is built on first use and is ready even for code
// that runs during static initialization.
const std::vector<gql::Source>& Sources() {
  static const std::vector<gql::Source> list = {
      {"../../schema/schema.graphql", schema::SchemaText(), false}};
  return list;
}

const gql::Schema& ParsedSchema() {
  // The language runs this initializer once, even when several threads arrive together. The static
  // pointer then keeps the schema alive, so references and type pointers taken from it stay valid
  // while the process runs. A schema that fails to load prints its error and exits.
  static const std::shared_ptr<const gql::Schema> schema = [] {
    gql::LoadResult result = gql::LoadSchemaWithPrelude(Sources());
    if (!result) {
      support::WriteFully(STDERR_FILENO, result.error.ToString() + "\n");
      std::exit(1);
    }
    return result.schema;
  }();
  return *schema;
}

const std::vector<gql::Source>& sources = Sources();
// Binding this reference loads the schema during static initialization, so a bad schema usually
// ends the process before main. Initializers in other source files should call ParsedSchema()
// instead, since this reference may not be bound yet when they run.
const gql::Schema& parsedSchema = ParsedSchema();

executableSchema::executableSchema(Config cfg)
    : resolvers(std::move(cfg.Resolvers)),
      directives(cfg.Directives),
      complexity(std::move(cfg.Complexity)) {
  const gql::Schema& schema = ParsedSchema();
  // The types are looked up once here and used as plain pointers during execution. They stay valid
  // because the parsed schema is never released while the process runs. The names with two
  // underscores are GraphQL's introspection types.
  query_type = &MustFind(schema, "Query");
  human_type = &MustFind(schema, "Human");
  schema_type = &MustFind(schema, "__Schema");
  type_type = &MustFind(schema, "__Type");
  field_type = &MustFind(schema, "__Field");
  input_value_type = &MustFind(schema, "__InputValue");
  enum_value_type = &MustFind(schema, "__EnumValue");
  directive_type = &MustFind(schema, "__Directive");
}

std::shared_ptr<runtime::ExecutableSchema> NewExecutableSchema(Config cfg) {
  return std::make_shared<executableSchema>(std::move(cfg));
}

const gql::Schema& executableSchema::Schema() const {
  return ParsedSchema();
}

// Gives an estimate only where the configuration supplies a function for the field; otherwise the
// second member is false and the number means nothing. If the function for friends returns ten
// times its argument, a child complexity of 3 gives {30, true}; without that function the result
// is {0, false}.
runtime::ComplexityEstimate executableSchema::Complexity(std::string_view type_name,
                                                         std::string_view field_name,
                                                         int64_t child_complexity,
                                                         const gql::RawArgs& raw_args) const {
  if (type_name == "Human") {
    const std::function<int64_t(int64_t)>* function = nullptr;
    if (field_name == "friends") function = &complexity.Human.Friends;
    if (field_name == "id") function = &complexity.Human.ID;
    if (field_name == "name") function = &complexity.Human.Name;
    // Two cases are ruled out: a null pointer for a field name not listed above, and an empty
    // std::function for a field left unconfigured, which would throw if called.
    if (function != nullptr && *function) return {(*function)(child_complexity), true};
  } else if (type_name == "Query" && field_name == "human" && complexity.Query.Human) {
    // No operation is running here, so the context object gets a null one and the decoder an empty
    // Context. Argument decoders for such fields must therefore not rely on the operation or the
    // arena.
    executionContext ec(nullptr, this);
    Fallible<runtime::ArgumentMap> args = ec.field_Query_human_args(Context(), raw_args);
    // Arguments that cannot be decoded yield no estimate; the decoding error is dropped here.
    if (!args.Ok()) return {0, false};
    return {complexity.Query.Human(child_complexity, args.value.Text("id")), true};
  }
  return {0, false};
}

// Only queries are executed. A missing context or operation throws at once, while any other kind
// of operation gets a handler that yields a single response carrying an error.
runtime::ResponseHandler executableSchema::Exec(const Context& ctx) const {
  if (ctx.operation == nullptr) {
    throw gql::ExecutionFailure(std::string(messages::kMissingOperationContext));
  }
  if (ctx.operation->operation == nullptr) {
    throw gql::ExecutionFailure(std::string(messages::kMissingOperation));
  }
  if (ctx.operation->operation->operation == gql::OperationType::kQuery) {
    return QueryHandler{this, ctx.operation};
  }
  // Not through the presenter: the response carries this one error itself.
  auto once = std::make_shared<std::optional<runtime::Response>>(runtime::Response());
  (*once)->errors.emplace_back(std::string(messages::kUnsupportedOperation));
  return [once](const Context&) {
    std::optional<runtime::Response> response = std::move(*once);
    // Moving from an optional leaves it holding a value, so without the reset a second call would
    // return an emptied response instead of nothing. The state is shared, so copies of the handler
    // together answer once.
    once->reset();
    return response;
  };
}

// Argument decoders.

Fallible<runtime::ArgumentMap> executionContext::field_Query_human_args(
    const Context& ctx, const gql::RawArgs& raw) const {
  // The decoded value is read back as args.Text("id") in Complexity and _Query_human, so the name
  // has to be the same in all three places.
  return runtime::DecodeArgument<std::string>(
      ctx, raw, "id",
      [&](const Context& c, const gql::RawValue& v) { return unmarshalNID2string(c, v); }, "");
}

Fallible<runtime::ArgumentMap> executionContext::field_Query___type_args(
    const Context& ctx, const gql::RawArgs& raw) const {
  return runtime::DecodeArgument<std::string>(
      ctx, raw, "name",
      [&](const Context& c, const gql::RawValue& v) { return unmarshalNString2string(c, v); }, "");
}

Fallible<runtime::ArgumentMap> executionContext::field___Type_fields_args(
    const Context& ctx, const gql::RawArgs& raw) const {
  return runtime::DecodeArgument<bool>(
      ctx, raw, "includeDeprecated",
      [&](const Context& c, const gql::RawValue& v) { return unmarshalOBoolean2bool(c, v); },
      false);
}

Fallible<runtime::ArgumentMap> executionContext::field___Type_enumValues_args(
    const Context& ctx, const gql::RawArgs& raw) const {
  return runtime::DecodeArgument<bool>(
      ctx, raw, "includeDeprecated",
      [&](const Context& c, const gql::RawValue& v) { return unmarshalOBoolean2bool(c, v); },
      false);
}

// Scalar input decoders.

namespace {

using Kind = gql::RawValue::Kind;

// The text form of a raw value for ID and String; the JSON number text is
// taken by ID and refused by String.
runtime::Fallible<std::string> TextOf(const Context& ctx, const gql::RawValue& v,
                                      bool accept_number_text) {
  switch (v.GetKind()) {
    case Kind::kString: {
      // Copied once, straight into the result.
      runtime::Fallible<std::string> text;
      text.value = v.AsString();
      return text;
    }
    case Kind::kInt:
      // Whole numbers become their decimal text, so the integer 42 is accepted as "42".
      return {fmt::format("{}", v.AsInt()), std::nullopt};
    case Kind::kNumber:
      // When number text is not accepted, this case leaves the switch and ends in the error at the
      // bottom.
      if (accept_number_text) return {v.AsNumber(), std::nullopt};
      break;
    case Kind::kFloat:
      // The fixed format writes six decimals, so 1.5 becomes "1.500000".
      return {fmt::format("{:f}", v.AsFloat()), std::nullopt};
    case Kind::kBool:
      return {v.AsBool() ? "true" : "false", std::nullopt};
    case Kind::kNull:
      // A null turns into the four-letter text rather than an error, so the caller cannot tell it
      // from a string with that content.
      return {"null", std::nullopt};
    case Kind::kList:
    case Kind::kMap:
      break;
  }
  return {
      {},
      runtime::InputError(ctx, fmt::format(messages::kNotAString, gql::RawKindName(v.GetKind())))};
}

}  // namespace

Fallible<std::string> executionContext::unmarshalNID2string(const Context& ctx,
                                                            const gql::RawValue& v) const {
  return TextOf(ctx, v, true);
}

Fallible<std::string> executionContext::unmarshalNString2string(const Context& ctx,
                                                                const gql::RawValue& v) const {
  return TextOf(ctx, v, false);
}

// Accepts booleans and strings. A string counts as true only if it spells the word true in any
// letter case, and any other string is false without an error: "TRUE" gives true, "yes" and "1"
// give false. Every other kind, null included, is an error.
Fallible<bool> executionContext::unmarshalOBoolean2bool(const Context& ctx,
                                                        const gql::RawValue& v) const {
  if (v.GetKind() == Kind::kBool) return {v.AsBool(), std::nullopt};
  if (v.GetKind() == Kind::kString) {
    const std::string& text = v.AsString();
    // The length is tested first, which keeps the indexing below in range; the loop then stops at
    // the first letter that differs.
    bool is_true = text.size() == 4;
    for (size_t i = 0; is_true && i < 4; ++i) {
      char c = text[i];
      // Lowers only the letters A to Z by hand, so the result does not depend on the locale.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      is_true = c == "true"[i];
    }
    return {is_true, std::nullopt};
  }
  return {false, runtime::InputError(
                     ctx, fmt::format(messages::kNotABool, gql::RawKindName(v.GetKind())))};
}

// Query.

const Marshaled* executionContext::_Query(const Context& ctx, const Selections& sel) const {
  std::span<const CollectedField> fields = runtime::CollectObjectFields(
      ctx, sel, queryImplementors, queryImplementors, executable_schema->query_type);
  FieldContext root;
  root.object = "Query";
  Context root_ctx = ctx.WithField(root);
  runtime::FieldSet* set = runtime::FieldSet::New(*ctx.arena, fields);
  // Each result goes into the slot of its field's index, so the answer follows the order of the
  // selection no matter when a field is completed.
  for (size_t i = 0; i < fields.size(); ++i) {
    const CollectedField& field = fields[i];
    std::string_view name = field.Name();
    if (name == "__typename") {
      set->Set(i, &kQueryTypename);
    } else if (name == "human") {
      // This field is queued, not run in the loop. The closure holds a reference to the collected
      // field, so the collected fields must stay in place until Dispatch has run it.
      set->AddDelayed(*ctx.arena, i, [this, &field](const Context& c) {
        return runtime::RunRootField(c, "Query", field, [&](const Context& root_field_ctx) {
          return _Query_human(root_field_ctx, field);
        });
      });
    } else if (name == "__type") {
      // Introspection fields are run on the spot with the root context, unlike human. In a query
      // for human and then __type, the slot of __type is filled first, yet human keeps the first
      // place.
      set->Set(i, runtime::RunRootField(root_ctx, "Query", field,
                                        [&](const Context& c) { return _Query___type(c, field); }));
    } else if (name == "__schema") {
      set->Set(i, runtime::RunRootField(root_ctx, "Query", field, [&](const Context& c) {
                 return _Query___schema(c, field);
               }));
    } else {
      // Reached when the selection names a field that has no branch above, so a new root field
      // needs one.
      runtime::ThrowUnknownField(name);
    }
  }
  // Runs the queued fields. Without this call the slot for human would be returned unfilled.
  set->Dispatch(root_ctx);
  return set;
}

FieldContextResult executionContext::fieldContext_Query_human(const Context& ctx,
                                                              const CollectedField& field) const {
  // The decoder passed here supplies the arguments that the resolver in _Query_human later reads
  // from self.args.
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
        // The value is moved out whether or not there is an error, so a resolver may return both
        // and neither is lost at this point.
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
  // ExecuteObject works from the field table, which leads back to the _Human methods and, through
  // friends, to this one again. The recursion follows the selections: friends { friends { name } }
  // goes two levels below the first record and stops there.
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
  // The children of friends are fields of Human again, hence the same lookup as for the root field
  // human, where id and name are leaves.
  return runtime::MakeBuilt("Human", field, kAttribute, kNotResolver, HumanLookup(this));
}

const Marshaled* executionContext::_Human_id(const Context& ctx, const CollectedField& field,
                                             const Human& obj) const {
  return Field(
      ctx, field, fieldContext_Human_id(ctx, field), kNonNull,
      [&](const FieldContext&) { return std::string_view(obj.ID); },
      &executionContext::marshalNID2string);
}

const Marshaled* executionContext::_Human_name(const Context& ctx, const CollectedField& field,
                                               const Human& obj) const {
  return Field(
      ctx, field, fieldContext_Human_name(ctx, field), kNonNull,
      [&](const FieldContext&) { return std::string_view(obj.Name); },
      &executionContext::marshalNString2string);
}

const Marshaled* executionContext::_Human_friends(const Context& ctx, const CollectedField& field,
                                                  const Human& obj) const {
  // The raw value is the record's own list, not a copy.
  return Field(
      ctx, field, fieldContext_Human_friends(ctx, field), kNonNull,
      [&](const FieldContext&) { return &obj.Friends; },
      [this](const Context& c, const Selections& sel, const FriendList* list) {
        // The pointer is the address of a member and thus never null; a list without a value is
        // dealt with by the marshaler.
        return marshalNHumanList(c, sel, *list);
      });
}

// Output marshalers.

const Marshaled* executionContext::marshalOHuman(const Context& ctx, const Selections& sel,
                                                 const Human* v) const {
  // An absent record becomes a JSON null, both for the root field and for an element of a friends
  // list.
  if (v == nullptr) return runtime::Null();
  return _Human(ctx, sel, *v);
}

const Marshaled* executionContext::marshalNHumanList(const Context& ctx, const Selections& sel,
                                                     const FriendList& v) const {
  // A list without a value is written as an empty array, not as null, because the field is
  // declared non-null.
  if (!v.has_value()) return runtime::Array::Empty();
  // The span only looks at the record's list and copies no pointers. A null element keeps its
  // place: a list of a record, a null and a record gives an object, null and an object.
  return runtime::MarshalList(ctx, std::span<const std::shared_ptr<const Human>>(*v),
                              runtime::NullElement::kStays,
                              [&](const Context& c, const std::shared_ptr<const Human>& element) {
                                return marshalOHuman(c, sel, element.get());
                              });
}

// An ID is written as a JSON string even when it looks like a number, so an argument given as 42
// and stored as text would come back as "42".
const Marshaled* executionContext::marshalNID2string(const Context& ctx, const Selections&,
                                                     std::string_view v) const {
  return runtime::MarshalString(*ctx.arena, v);
}

const Marshaled* executionContext::marshalNString2string(const Context& ctx, const Selections&,
                                                         std::string_view v) const {
  return runtime::MarshalString(*ctx.arena, v);
}

const Marshaled* executionContext::marshalOString(const Context& ctx, const Selections&,
                                                  std::optional<std::string_view> v) const {
  // Only a missing value becomes null; an empty string is still written as a string.
  if (!v.has_value()) return runtime::Null();
  return runtime::MarshalString(*ctx.arena, *v);
}

const Marshaled* executionContext::marshalNBoolean2bool(const Context&, const Selections&,
                                                        bool v) const {
  return runtime::MarshalBool(v);
}

}  // namespace orv::generated
