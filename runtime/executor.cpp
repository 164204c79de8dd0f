#include "runtime/executor.h"

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "gql/execution/collect_memo.h"
#include "runtime/collect_cache.h"
#include "runtime/messages.h"
#include "support/arena.h"

namespace orv::runtime {
namespace {

constexpr std::string_view kIntrospectionTypes[] = {"__Schema",     "__Type",      "__Field",
                                                    "__InputValue", "__EnumValue", "__Directive"};

// The response handler of a query: runs it on the first call, yields nothing
// afterwards. Two plain pointers, so that std::function holds it without an
// allocation of its own; the operation is cleared once it has run.
struct QueryHandler {
  const SchemaExecutor* schema;
  const OperationContext* operation;

  std::optional<Response> operator()(const Context& ctx) {
    if (operation == nullptr) return std::nullopt;
    return schema->RunQuery(ctx, *std::exchange(operation, nullptr));
  }
};
static_assert(std::is_trivially_copyable_v<QueryHandler> && sizeof(QueryHandler) <= 16);

// Whether the root selections hold only introspection fields and
// __typename, directly or in inline fragments: no resolver runs below them.
bool OnlyIntrospection(gql::SelectionSet selections) {
  for (const gql::Selection* selection : selections) {
    if (const auto* field = selection->As<gql::Field>()) {
      if (field->name != "__schema" && field->name != "__type" && field->name != "__typename") {
        return false;
      }
    } else if (const auto* fragment = selection->As<gql::InlineFragment>()) {
      if (!OnlyIntrospection(fragment->selections)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Whether every execution of the operation gives the same data: the schema
// never changes after start-up, so an operation that reads no variable and
// only introspects it (with no middleware to see its fields run) does.
bool AnswerNeverChanges(const OperationContext& operation) {
  return operation.operation->operation == gql::OperationType::kQuery &&
         operation.operation->variables.empty() && !operation.disable_introspection &&
         !operation.field_middleware && !operation.root_field_middleware &&
         OnlyIntrospection(operation.operation->selections);
}

}  // namespace

SchemaLoad LoadSchema(const std::vector<gql::Source>& sources,
                      std::span<const std::string_view> required) {
  SchemaLoad load;
  gql::LoadResult result = gql::LoadSchemaWithPrelude(sources);
  if (!result) {
    load.error = result.error.ToString();
    return load;
  }
  for (std::span<const std::string_view> names :
       {required, std::span<const std::string_view>(kIntrospectionTypes)}) {
    for (std::string_view name : names) {
      if (result.schema->FindType(name) == nullptr) {
        load.error = fmt::format(messages::kMissingType, name);
        return load;
      }
    }
  }
  load.schema = std::move(result.schema);
  return load;
}

Response SchemaExecutor::RunQuery(const Context& ctx, const OperationContext& operation) const {
  // The typical operation needs less than this; larger ones go on in blocks.
  gql::CollectMemo* memo = operation.memo.get();
  const bool keep = memo != nullptr && AnswerNeverChanges(operation);
  if (keep) {
    if (const std::string* kept = memo->KeptData(*operation.operation)) {
      Response response;
      response.data.emplace(*kept);
      return response;
    }
  }
  alignas(std::max_align_t) std::byte initial[4096];
  support::Arena arena(initial);
  CollectCache collect_cache;
  collect_cache.memo = memo;
  Context run_ctx = ctx;
  run_ctx.operation = &operation;
  run_ctx.field = nullptr;
  run_ctx.path = nullptr;
  run_ctx.root_field = nullptr;
  run_ctx.arena = &arena;
  run_ctx.collect_cache = &collect_cache;
  run_ctx.input_decoders = input_decoders_;
  const gql::MergedSelections selections =
      memo != nullptr ? memo->Root(*operation.operation)
                      : gql::MergedSelections(operation.operation->selections);
  const Marshaled* root = operation.operation->operation == gql::OperationType::kMutation
                              ? RunMutationRoot(run_ctx, selections)
                              : RunQueryRoot(run_ctx, selections);
  Response response;
  response.data.emplace(WriteJsonText(arena, root));
  if (keep && (ctx.response == nullptr || !ctx.response->HasErrors())) {
    memo->KeepData(*operation.operation, *response.data);
  }
  return response;
}

const Marshaled* SchemaExecutor::RunMutationRoot(const Context&,
                                                 const gql::MergedSelections&) const {
  throw gql::ExecutionFailure(std::string(messages::kUnsupportedOperation));
}

ResponseHandler SchemaExecutor::Exec(const Context& ctx) const {
  if (ctx.operation == nullptr) {
    throw gql::ExecutionFailure(std::string(messages::kMissingOperationContext));
  }
  if (ctx.operation->operation == nullptr) {
    throw gql::ExecutionFailure(std::string(messages::kMissingOperation));
  }
  const gql::OperationType type = ctx.operation->operation->operation;
  if (type == gql::OperationType::kQuery ||
      (type == gql::OperationType::kMutation && HasMutationRoot())) {
    return QueryHandler{this, ctx.operation};
  }
  // Not through the presenter: the response carries this one error itself.
  auto once = std::make_shared<std::optional<Response>>(Response());
  (*once)->errors.emplace_back(std::string(messages::kUnsupportedOperation));
  return [once](const Context&) {
    std::optional<Response> response = std::move(*once);
    once->reset();
    return response;
  };
}

}  // namespace orv::runtime
