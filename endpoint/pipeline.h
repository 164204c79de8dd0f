#pragma once

// The operation pipeline: the one server-wide object behind "/query". Every
// transport decodes a request into RawParams and calls, in this order:
//
//   runtime::Context ctx = context.ToContext();           // carries operation_start
//   PreparedOperation prepared = pipeline.PrepareOperation(ctx, std::move(params));
//   if (!prepared.errors.empty()) {
//     response.SetStatus(PreparationFailureStatus(prepared.errors));
//     AppendResponseBody(body, pipeline.RespondWithErrors(
//         ctx.WithOperation(prepared.operation.get()), std::move(prepared.errors)));
//   } else {
//     RunningOperation running = pipeline.RunOperation(ctx, *prepared.operation);
//     std::optional<runtime::Response> next = running.handler(running.context);
//     ...  // a query yields exactly one response; call again until nullopt for more
//   }
//
// The operation context (prepared.operation) must outlive the handler and
// every context derived from it. A failure that escapes a transport is
// turned into its error by PresentFailure.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "endpoint/raw_params.h"
#include "runtime/context.h"
#include "runtime/executable_schema.h"
#include "runtime/gql_error.h"
#include "runtime/response.h"
#include "support/content_reader.h"
#include "support/json_value.h"
#include "support/lru_cache.h"

namespace orv::endpoint {

// An uploaded file as the multipart transport places it into the variables
// (support::Value holding a std::shared_ptr<const Upload>). No type of the
// schema takes one: variable coercion refuses it in a declared variable
// ("cannot use struct as ID" and the like) and drops it with an undeclared
// one, so it never reaches a resolver.
struct Upload final : support::Opaque {
  // Positioned at the file's first byte. Shared: one upload may be placed at
  // several paths, each placement holding its own reader.
  std::shared_ptr<support::ContentReader> content;
  std::string file_name;
  int64_t size = 0;
  // The file part's own Content-Type; empty when it had none.
  std::string content_type;

  std::string_view KindName() const noexcept override { return "struct"; }
};

// The persisted-query extension's entry in the operation statistics (under
// "APQ"); never sent.
struct ApqStats {
  std::string hash;
  // Whether the client sent the query text along with the hash.
  bool sent_query = false;
};

// What PrepareOperation returns. On failure (errors not empty) the operation
// context is still there, filled as far as preparation got.
struct PreparedOperation {
  std::unique_ptr<runtime::OperationContext> operation;
  runtime::ErrorList errors;

  bool Ok() const { return errors.empty(); }
};

// What RunOperation returns: call handler(context) once per response until it
// yields nothing (a query yields exactly one).
struct RunningOperation {
  runtime::ResponseHandler handler;
  runtime::Context context;
};

struct PipelineConfig {
  int64_t query_cache_size = 1000;
  int64_t persisted_query_cache_size = 100;
  // Texts longer than this are parsed (or hashed) on every request and never
  // cached: the caches count entries, not bytes, and a few thousand huge texts
  // would otherwise pin gigabytes.
  size_t max_cached_query_bytes = size_t{64} << 10;
  // Request extensions, registered in this order.
  bool introspection = true;
  bool persisted_queries = true;
  // Empty functions are the defaults (the presenter passes errors on
  // unchanged; the recover function reports on standard error and answers
  // "internal system error").
  runtime::ErrorPresenter error_presenter;
  runtime::RecoverFunc recover_func;
  // Empty middleware passes straight through.
  runtime::FieldMiddleware field_middleware;
  runtime::RootFieldMiddleware root_field_middleware;
};

// The default configuration: query cache 1000, persisted-query cache 100
// (texts up to 64 KiB), introspection and persisted queries on, default
// presenter and recover.
PipelineConfig DefaultPipelineConfig();

class Pipeline {
 public:
  // `schema` must outlive the pipeline. Throws std::runtime_error with
  // "unexpected error creating cache: Must provide a positive size" when a
  // cache size is not positive.
  explicit Pipeline(const runtime::ExecutableSchema& schema,
                    PipelineConfig config = DefaultPipelineConfig());
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Persisted-query hook, query cache or parse and validation, operation
  // choice, variable coercion, introspection hook. `ctx` carries the
  // operation start.
  PreparedOperation PrepareOperation(const runtime::Context& ctx, RawParams params) const;
  // The response of a failed preparation: these errors (recorded through a
  // fresh response context), no data. `ctx` carries the operation context.
  runtime::Response RespondWithErrors(const runtime::Context& ctx, runtime::ErrorList errors) const;
  // Runs `operation` through the executable schema's Exec.
  RunningOperation RunOperation(const runtime::Context& ctx,
                                runtime::OperationContext& operation) const;
  // The one error a failure caught outside any field turns into: the
  // recover function's, through the error presenter.
  runtime::GqlError PresentFailure(const runtime::Context& ctx, std::exception_ptr failure) const;

  const runtime::ExecutableSchema& Schema() const { return schema_; }
  // How many query texts were parsed so far (every query-cache miss).
  uint64_t ParseCount() const { return parse_count_.load(std::memory_order_relaxed); }

 private:
  using DocumentCache = support::LruCache<std::string, std::shared_ptr<const gql::Document>>;
  using PersistedCache = support::LruCache<std::string, std::shared_ptr<const std::string>>;

  std::optional<runtime::GqlError> PersistedQueryHook(runtime::OperationContext& operation,
                                                      RawParams& params) const;
  std::shared_ptr<const gql::Document> ParseThroughCache(runtime::OperationContext& operation,
                                                         runtime::ErrorList& errors) const;

  const runtime::ExecutableSchema& schema_;
  PipelineConfig config_;
  std::unique_ptr<DocumentCache> query_cache_;
  std::unique_ptr<PersistedCache> persisted_cache_;
  mutable std::atomic<uint64_t> parse_count_{0};
};

// The status of the answer to a failed preparation: 422 when an error
// carries the code "GRAPHQL_PARSE_FAILED" or "GRAPHQL_VALIDATION_FAILED",
// else 200.
int PreparationFailureStatus(const runtime::ErrorList& errors);

// Appends the JSON form of a response, the whole body of an HTTP answer:
// "errors" (when any), "data" (null when absent), "extensions" (when any),
// compact, with "<" ">" "&" U+2028 U+2029 escaped everywhere, in one pass
// (the data text comes escaped from Exec and is copied as it is).
void AppendResponseBody(std::string& out, const runtime::Response& response);

// The error codes.
inline constexpr std::string_view kParseFailed = "GRAPHQL_PARSE_FAILED";
inline constexpr std::string_view kValidationFailed = "GRAPHQL_VALIDATION_FAILED";
inline constexpr std::string_view kPersistedQueryNotFound = "PERSISTED_QUERY_NOT_FOUND";

}  // namespace orv::endpoint
