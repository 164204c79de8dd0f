#pragma once

// The operation pipeline: the one server-wide object behind "/query". A
// transport decodes a request into RawParams and hands it to Pipeline::Serve
// with a ResponseSink of its own; Serve owns the operation's sequence
// (persisted query, query cache or parse and validation, operation choice,
// variable coercion, run) and tells the sink what came of it, which the
// transport encodes: a failed preparation with its FailureKind and response,
// each response of the run, or a failure that escaped as its presented error.
// FailureStatus is the rule that maps a failure's kind to its HTTP status,
// which the WebSocket transport reads too (422 goes out as "error").

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "endpoint/operation_limits.h"
#include "endpoint/raw_params.h"
#include "gql/execution/collect_memo.h"
#include "runtime/context.h"
#include "runtime/executable_schema.h"
#include "runtime/gql_error.h"
#include "runtime/response.h"
#include "support/content_reader.h"
#include "support/json_value.h"
#include "support/lru_cache.h"
#include "support/metrics.h"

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

// Where an operation failed. Every kind but kPersistedQuery answers 422.
enum class FailureKind {
  // The persisted-query extension refused the request (an unknown hash among others).
  kPersistedQuery,
  kParse,
  // Validation refused the document, or it holds no operation.
  kValidation,
  // The document holds no operation of the name asked for (or several and none was named).
  kOperationChoice,
  // Variable coercion refused the variables.
  kVariables,
  // The operation is over one of the configured limits (PipelineConfig::limits).
  kOperationLimit,
  // A failure escaped a step or the sink: reported, and answered by the
  // presented error.
  kInternal,
};

// The HTTP status of the answer to a failure of `kind`: 200 for
// kPersistedQuery, 422 for every other kind.
int FailureStatus(FailureKind kind);

// Why a preparation failed: its kind and its errors (never empty).
struct PreparationFailure {
  FailureKind kind;
  runtime::ErrorList errors;
};

// What PrepareOperation returns. On failure the operation context is still
// there, filled as far as preparation got.
struct PreparedOperation {
  std::unique_ptr<runtime::OperationContext> operation;
  std::optional<PreparationFailure> failure;

  bool Ok() const { return !failure; }
};

// What Pipeline::Serve tells the transport, which encodes it. Serve calls
// either OnFailure once, or Admit and, when admitted, WantsResponse before
// each response, OnResponse with each and OnRunEnd after the last; a failure
// that escapes on the way is handed to OnFailure as kInternal.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;

  // The operation is prepared and about to run. False ends it unrun (the
  // sink answers the request itself).
  virtual bool Admit(const runtime::OperationContext& operation) = 0;
  // Whether the run is to yield another response.
  virtual bool WantsResponse() = 0;
  virtual void OnResponse(const runtime::Response& response) = 0;
  // The run yielded no more responses, or the sink wanted none.
  virtual void OnRunEnd() = 0;
  // A failed preparation, with its errors (recorded through a fresh response
  // context) and no data; or, as kInternal, the one error of a failure that
  // escaped.
  virtual void OnFailure(FailureKind kind, const runtime::Response& response) = 0;
};

struct PipelineConfig {
  // Entries of each io thread's query cache (every connection stays on one
  // thread), and of the one persisted-query cache that all share, so that a
  // hash registered on one connection is found from every other.
  int64_t query_cache_size = 1000;
  int64_t persisted_query_cache_size = 100;
  // Texts longer than this are parsed (or hashed) on every request and never
  // cached: the caches count entries, not bytes, and a few thousand huge texts
  // would otherwise pin gigabytes.
  size_t max_cached_query_bytes = size_t{64} << 10;
  // Whether operations may query __schema and __type.
  bool introspection = true;
  // Whether requests may name a query by its hash (the "persistedQuery" extension).
  bool persisted_queries = true;
  // Depth, aliases and complexity; none by default. Aliases and depth are
  // checked once the operation is chosen, complexity once its variables are
  // coerced.
  OperationLimits limits;
  // Empty functions are the defaults (the presenter passes errors on
  // unchanged; the recover function reports on standard error and answers
  // "internal system error").
  runtime::ErrorPresenter error_presenter;
  runtime::RecoverFunc recover_func;
  // Empty middleware passes straight through.
  runtime::FieldMiddleware field_middleware;
  runtime::RootFieldMiddleware root_field_middleware;
  // Counts the operations, their phases' durations, the caches' lookups and
  // the limits reached; none when null. Must outlive the pipeline. The
  // transports count on it too.
  support::MetricsSink* metrics = nullptr;
};

// The default configuration: query cache 1000, persisted-query cache 100
// (texts up to 64 KiB), introspection and persisted queries on, no operation
// limits, default presenter and recover.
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

  // Serves one decoded request to its end and tells `sink` what came of it.
  // `ctx` carries the operation start. Throws only what escapes presenting
  // a failure (the caller's own failure catch then has it).
  void Serve(const runtime::Context& ctx, RawParams params, ResponseSink& sink) const;
  // Serve's first step: persisted query, query cache or parse and
  // validation, operation choice, variable coercion.
  PreparedOperation PrepareOperation(const runtime::Context& ctx, RawParams params) const;
  // Hands `failure` to `sink` as kInternal, after PresentFailure; for a
  // failure that escapes a transport while it decodes a request.
  void Fail(const runtime::Context& ctx, std::exception_ptr failure, ResponseSink& sink) const;
  // The one error a failure caught outside any field turns into: the
  // recover function's, through the error presenter.
  runtime::GqlError PresentFailure(const runtime::Context& ctx, std::exception_ptr failure) const;

  const runtime::ExecutableSchema& Schema() const { return schema_; }
  // The config's metrics; null when none.
  support::MetricsSink* Metrics() const { return config_.metrics; }
  // How many query texts were parsed so far (every query-cache miss).
  uint64_t ParseCount() const;

 private:
  // A document of the query cache, the memo of its collected fields and its
  // measures for the operation limits (null when none is set), which live as
  // long as the entry.
  struct PreparedDocument {
    std::shared_ptr<const gql::Document> document;
    std::shared_ptr<gql::CollectMemo> memo;
    std::shared_ptr<const DocumentMeasures> measures;
  };
  // One per io thread: the document the typical request finds is its own
  // thread's, with a memo and reference counts no other thread touches.
  using DocumentCache = support::PerThreadLruCache<std::string, PreparedDocument>;
  // One for every thread: a hash registered on one connection is found from
  // every other, and the hashes go in the order of all requests.
  using PersistedCache = support::SharedLruCache<std::string, std::shared_ptr<const std::string>>;

  // A running operation: NextResponse yields its responses one by one until
  // it yields nothing (a query yields exactly one).
  struct RunningOperation {
    runtime::Context context;
    // The executable schema's handler, unless setting the operation up
    // recorded errors: then `refused`, and `refusal` answers once.
    runtime::ResponseHandler inner;
    bool refused = false;
    std::optional<runtime::Response> refusal;
  };

  // The response of a failed preparation: these errors (recorded through a
  // fresh response context), no data. `ctx` carries the operation context.
  runtime::Response RespondWithErrors(const runtime::Context& ctx, runtime::ErrorList errors) const;
  // Runs `operation` through the executable schema's Exec.
  RunningOperation RunOperation(const runtime::Context& ctx,
                                runtime::OperationContext& operation) const;
  std::optional<runtime::Response> NextResponse(RunningOperation& running) const;
  std::optional<runtime::GqlError> PersistedQueryHook(runtime::OperationContext& operation,
                                                      RawParams& params) const;
  // The operation's document from the cache (with its memo), or parsed,
  // validated and cached; `measures` set when limits are.
  std::shared_ptr<const gql::Document> ParseThroughCache(
      runtime::OperationContext& operation, std::optional<PreparationFailure>& failure,
      std::shared_ptr<const DocumentMeasures>& measures) const;

  const runtime::ExecutableSchema& schema_;
  PipelineConfig config_;
  std::unique_ptr<DocumentCache> query_cache_;
  std::unique_ptr<PersistedCache> persisted_cache_;
  // The parse count, kept per io thread (support::ThreadSlot) on a cache line
  // of its own: a count that every thread's misses wrote would be one line
  // that all of them pass around.
  struct alignas(64) ParseCounter {
    std::atomic<uint64_t> count{0};
  };
  static constexpr size_t kParseCounters = 16;
  mutable std::array<ParseCounter, kParseCounters> parse_counts_{};
};

// Appends the JSON form of a response, the whole body of an HTTP answer:
// "errors" (when any), "data" (null when absent), "extensions" (when any),
// compact, with "<" ">" "&" U+2028 U+2029 escaped everywhere, in one pass
// (the data text comes escaped from Exec and is copied as it is).
void AppendResponseBody(std::string& out, const runtime::Response& response);

// The error codes.
inline constexpr std::string_view kParseFailed = "GRAPHQL_PARSE_FAILED";
inline constexpr std::string_view kValidationFailed = "GRAPHQL_VALIDATION_FAILED";
inline constexpr std::string_view kPersistedQueryNotFound = "PERSISTED_QUERY_NOT_FOUND";
inline constexpr std::string_view kDepthLimitExceeded = "DEPTH_LIMIT_EXCEEDED";
inline constexpr std::string_view kAliasLimitExceeded = "ALIAS_LIMIT_EXCEEDED";
inline constexpr std::string_view kComplexityLimitExceeded = "COMPLEXITY_LIMIT_EXCEEDED";

}  // namespace orv::endpoint
