/*
 * Turns one decoded request into calls on a sink: Serve prepares the operation, then pulls
 * responses from the schema's handler until the handler or the sink stops. Preparation fills one
 * OperationContext step by step, and the first step to fail leaves a PreparationFailure and ends
 * it, so later steps can rely on what earlier ones set. Two caches shorten the way: a shared one
 * from hash to query text, and a per-thread one from query text to validated document. Each
 * response gets a ResponseContext of its own, whose recorded errors and extensions are merged into
 * it. Exceptions from any step, the sink's methods included, end up in Fail.
 */
#include "endpoint/pipeline.h"

#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "endpoint/messages.h"
#include "endpoint/pipeline_metrics.h"
#include "gql/execution/coerce.h"
#include "gql/language/parser.h"
#include "gql/validation/validate.h"
#include "support/sha256.h"
#include "support/thread_slot.h"

namespace orv::endpoint {
namespace {

using runtime::Clock;
using runtime::GqlError;

GqlError CodedError(std::string message, std::string_view code) {
  GqlError error(std::move(message));
  error.SetCode(code);
  return error;
}

// A failure of preparation with one error.
PreparationFailure FailureOf(FailureKind kind, GqlError error) {
  // The list starts empty and gets its error here, which keeps the rule that a failure's errors
  // are never empty.
  PreparationFailure failure{kind, {}};
  failure.errors.push_back(std::move(error));
  return failure;
}

runtime::Location LocationOf(const gql::Position& position) {
  return runtime::Location{static_cast<int>(position.line), static_cast<int>(position.column)};
}

// The persisted-query extension's member, read as its fields must be: a text
// hash and an integer version (absent or null members leave them empty).
struct PersistedQuery {
  std::string hash;
  // Stays 0 when the member is absent or null, and PersistedQueryHook accepts only 1, so an
  // extension without a version is refused as unsupported rather than as malformed.
  int64_t version = 0;
};

// Returns nothing when the value is not an object or a member has the wrong type. An absent or
// null member is no error here and keeps its default, so the caller decides what an empty hash or
// a zero version means.
std::optional<PersistedQuery> ReadPersistedQuery(const support::Value& value) {
  const support::Object* object = value.IfObject();
  if (object == nullptr) return std::nullopt;
  PersistedQuery read;
  if (const support::Value* hash = object->Find("sha256Hash"); hash != nullptr && !hash->IsNull()) {
    const std::string* text = hash->IfString();
    if (text == nullptr) return std::nullopt;
    read.hash = *text;
  }
  if (const support::Value* version = object->Find("version");
      version != nullptr && !version->IsNull()) {
    const std::string* number = version->IfNumber();
    if (number == nullptr) return std::nullopt;
    // The number arrives as text, and the whole of it must be an integer that fits int64_t. "1" is
    // read to its end and accepted; "1.0" stops at the point, so ptr differs from end and the
    // extension is refused; a number too large sets error.
    const char* end = number->data() + number->size();
    auto [ptr, error] = std::from_chars(number->data(), end, read.version);
    if (error != std::errc() || ptr != end) return std::nullopt;
  }
  return read;
}

}  // namespace

PipelineConfig DefaultPipelineConfig() {
  return PipelineConfig{};
}

// Either both needed caches exist after construction or it throws. The second cache is tried only
// when the first succeeded, so reason still holds the text of the one that failed. With persisted
// queries off, persisted_cache_ stays null, and PrepareOperation then never calls the hook that
// reads it.
Pipeline::Pipeline(const runtime::ExecutableSchema& schema, PipelineConfig config)
    : schema_(schema), config_(std::move(config)) {
  std::string reason;
  query_cache_ = DocumentCache::New(config_.query_cache_size, &reason);
  if (query_cache_ && config_.persisted_queries) {
    persisted_cache_ = PersistedCache::New(config_.persisted_query_cache_size, &reason);
  }
  if (!query_cache_ || (config_.persisted_queries && !persisted_cache_)) {
    throw std::runtime_error(fmt::format(messages::kCacheCreation, reason));
  }
}

Pipeline::~Pipeline() = default;

// Adds up the 16 counters. A thread counts in the one at its slot modulo 16, so slots 3 and 19
// share counter 3, which is why the counters are atomic. The loads are relaxed and come one after
// another, so a sum taken while other threads parse may not match any single moment.
uint64_t Pipeline::ParseCount() const {
  uint64_t total = 0;
  for (const ParseCounter& counter : parse_counts_) {
    total += counter.count.load(std::memory_order_relaxed);
  }
  return total;
}

void Pipeline::Serve(const runtime::Context& ctx, RawParams params, ResponseSink& sink) const {
  support::MetricsSink* const metrics = config_.metrics;
  // Remains kUnknown until preparation has returned, so an exception thrown out of
  // PrepareOperation is counted without an operation type.
  support::OperationType type = support::OperationType::kUnknown;
  try {
    PreparedOperation prepared = PrepareOperation(ctx, std::move(params));
    if (metrics != nullptr) {
      // Comes before the Ok test, so that a failed preparation's phases are counted as well.
      CountPhases(*metrics, prepared.operation->stats);
      type = MetricsType(*prepared.operation);
    }
    if (!prepared.Ok()) {
      if (metrics != nullptr) {
        std::optional<support::LimitKind> limit;
        // Reads the failure before its errors are moved into the response below. The second
        // argument is filled only when the failure was a limit, which is then counted separately.
        metrics->Operation(type, MetricsOutcome(*prepared.failure, limit));
        if (limit) metrics->LimitReached(*limit);
      }
      const runtime::Response response = RespondWithErrors(
          ctx.WithOperation(prepared.operation.get()), std::move(prepared.failure->errors));
      sink.OnFailure(prepared.failure->kind, response);
      return;
    }
    // When the sink declines, Exec is never called and the sink gets neither OnResponse nor
    // OnRunEnd.
    if (!sink.Admit(*prepared.operation)) return;
    const Clock::time_point run_start = metrics != nullptr ? Clock::now() : Clock::time_point();
    // Once set it stays set: if the second of five responses carries errors, the whole operation
    // counts as kFieldErrors.
    bool field_errors = false;
    // The handler refers to the operation context, which outlives it here.
    RunningOperation running = RunOperation(ctx, *prepared.operation);
    // The sink is asked before the handler is called, so a sink that wants no more responses does
    // not cause another one to be computed.
    while (sink.WantsResponse()) {
      const std::optional<runtime::Response> next = NextResponse(running);
      if (!next) break;
      field_errors = field_errors || !next->errors.empty();
      sink.OnResponse(*next);
    }
    sink.OnRunEnd();
    if (metrics != nullptr) {
      metrics->Phase(support::OperationPhase::kExecute, Clock::now() - run_start);
      metrics->Operation(type, field_errors ? support::OperationOutcome::kFieldErrors
                                            : support::OperationOutcome::kOk);
    }
  } catch (...) {
    if (metrics != nullptr) metrics->Operation(type, support::OperationOutcome::kInternal);
    Fail(ctx, std::current_exception(), sink);
  }
}

// The order of the steps matters: the hook may supply the query text, the text gives the document,
// the document gives the operation, and the operation declares the variables to coerce. Each
// failure returns at once with the context filled so far, which Serve still needs for its
// statistics and for the error response.
PreparedOperation Pipeline::PrepareOperation(const runtime::Context& ctx, RawParams params) const {
  PreparedOperation prepared;
  prepared.operation = std::make_unique<runtime::OperationContext>();
  runtime::OperationContext& operation = *prepared.operation;
  operation.recover_func = config_.recover_func;
  operation.field_middleware = config_.field_middleware;
  operation.root_field_middleware = config_.root_field_middleware;
  operation.stats.operation_start = ctx.operation_start;
  operation.stats.read = params.read_time;

  if (config_.persisted_queries) {
    if (std::optional<GqlError> error = PersistedQueryHook(operation, params)) {
      prepared.failure = FailureOf(FailureKind::kPersistedQuery, std::move(*error));
      return prepared;
    }
  }
  // Moved only after the hook, which may have replaced an empty query with the text cached under
  // the hash.
  operation.raw_query = std::move(params.query);
  operation.operation_name = std::move(params.operation_name);

  std::shared_ptr<const DocumentMeasures> measures;
  operation.document = ParseThroughCache(operation, prepared.failure, measures);
  if (!prepared.Ok()) return prepared;

  const gql::Document& document = *operation.document;
  gql::NodeList<gql::OperationDefinition> operations = document.Operations();
  // A request without a name gets the only operation. A name that was given must match even then:
  // asking for "B" in a document that holds just "A" is refused, not answered with "A".
  if (operation.operation_name.empty() && operations.size() == 1) {
    operation.operation = operations.front();
  } else {
    operation.operation = document.FindOperation(operation.operation_name);
  }
  if (operation.operation == nullptr) {
    prepared.failure =
        FailureOf(FailureKind::kOperationChoice,
                  CodedError(fmt::format(messages::kOperationNotFound, operation.operation_name),
                             kValidationFailed));
    return prepared;
  }
  // Null when no limit is configured. Aliases and depth need no variables, so an oversized
  // operation is refused before any coercion work.
  if (measures != nullptr) {
    if (std::optional<GqlError> refusal = measures->CheckShape(document, *operation.operation)) {
      prepared.failure = FailureOf(FailureKind::kOperationLimit, std::move(*refusal));
      return prepared;
    }
  }

  // Null tells the coercion that the request had no variables at all, as distinct from an empty
  // object.
  const support::Object* variables = params.variables ? &*params.variables : nullptr;
  gql::CoercedVariables coerced = gql::CoerceVariables(schema_.Schema(), *operation.operation,
                                                       variables, schema_.CustomScalars());
  if (coerced.error) {
    runtime::Path path;
    path.reserve(coerced.error->path.size());
    // Rebuilds the path to the offending value in the runtime's own type; a step is either a name
    // or an integer index.
    for (gql::VariablePathStep& step : coerced.error->path) {
      if (std::string* name = std::get_if<std::string>(&step)) {
        path.emplace_back(std::move(*name));
      } else {
        path.emplace_back(std::get<int64_t>(step));
      }
    }
    GqlError error(std::move(coerced.error->message), std::move(path));
    error.SetCode(kValidationFailed);
    prepared.failure = FailureOf(FailureKind::kVariables, std::move(error));
    return prepared;
  }
  // Must precede the complexity check, which reads the coerced values from the context.
  operation.variables = std::move(coerced.values);
  if (measures != nullptr) {
    if (std::optional<GqlError> refusal =
            measures->CheckComplexity(document, *operation.operation, operation.variables)) {
      prepared.failure = FailureOf(FailureKind::kOperationLimit, std::move(*refusal));
      return prepared;
    }
  }
  // The validation phase thus also covers the choice of the operation, the coercion and the limit
  // checks. A failed preparation returns before this and leaves the end unset here.
  operation.stats.validation.end = Clock::now();
  // Only now, so that a failed preparation's context keeps introspection
  // disabled, as every context starts (nothing reads it while preparing).
  operation.disable_introspection = !config_.introspection;
  return prepared;
}

// Returning nothing means that preparation goes on, either because the request does not use the
// extension or because it was accepted. With a hash alone, the text is looked up and put into
// params.query; with both, the text is checked against the hash and stored for later requests.
std::optional<GqlError> Pipeline::PersistedQueryHook(runtime::OperationContext& operation,
                                                     RawParams& params) const {
  if (!params.extensions) return std::nullopt;
  const support::Value* member = params.extensions->Find("persistedQuery");
  if (member == nullptr || member->IsNull()) return std::nullopt;
  std::optional<PersistedQuery> extension = ReadPersistedQuery(*member);
  if (!extension) return GqlError(std::string(messages::kInvalidApqData));
  if (extension->version != 1) return GqlError(std::string(messages::kUnsupportedApqVersion));

  // Taken before the lookup fills params.query, so the statistics still show whether the client
  // sent the text itself.
  const bool sent_query = !params.query.empty();
  if (!sent_query) {
    std::optional<std::shared_ptr<const std::string>> cached =
        persisted_cache_->Get(extension->hash);
    if (config_.metrics != nullptr) {
      config_.metrics->Cache(support::CacheKind::kPersistedQuery,
                             cached ? support::CacheEvent::kHit : support::CacheEvent::kMiss);
    }
    if (!cached) {
      return CodedError(std::string(messages::kPersistedQueryNotFound), kPersistedQueryNotFound);
    }
    // A copy, because the cached string is shared with other threads and is const, while the
    // request's own text is moved onwards.
    params.query = **cached;
  } else {
    // Checked before the insertion, so that no client can store a text under a hash that belongs
    // to another one.
    if (support::Sha256Hex(params.query) != extension->hash) {
      return GqlError(std::string(messages::kApqHashMismatch));
    }
    // A longer text still runs but is not stored, so a later request with its hash alone is not
    // found. At the default limit of 65536 bytes, a text of exactly that size is stored and one of
    // 65537 is not. The metrics test stands last so that the insertion happens without metrics
    // too.
    if (params.query.size() <= config_.max_cached_query_bytes &&
        persisted_cache_->Add(extension->hash, std::make_shared<const std::string>(params.query)) &&
        config_.metrics != nullptr) {
      config_.metrics->Cache(support::CacheKind::kPersistedQuery, support::CacheEvent::kEviction);
    }
  }
  // The hash is moved away here, after its last use as a cache key.
  operation.stats.entries.insert_or_assign(std::string(messages::kApqStatistic),
                                           ApqStats{std::move(extension->hash), sent_query});
  return std::nullopt;
}

// Returns null exactly when it has set failure, which is what the caller tests through Ok. A hit
// skips parsing and validation, since only documents that passed both are ever inserted.
std::shared_ptr<const gql::Document> Pipeline::ParseThroughCache(
    runtime::OperationContext& operation, std::optional<PreparationFailure>& failure,
    std::shared_ptr<const DocumentMeasures>& measures) const {
  operation.stats.parsing.start = Clock::now();
  std::optional<PreparedDocument> cached =
      query_cache_->Local().Get(std::string_view(operation.raw_query));
  if (config_.metrics != nullptr) {
    config_.metrics->Cache(support::CacheKind::kDocument,
                           cached ? support::CacheEvent::kHit : support::CacheEvent::kMiss);
  }
  if (cached) {
    // One instant closes parsing and opens validation, so on a hit the parsing phase is just the
    // lookup time.
    const Clock::time_point now = Clock::now();
    operation.stats.parsing.end = now;
    operation.stats.validation.start = now;
    operation.memo = std::move(cached->memo);
    if (cached->measures) measures = std::move(cached->measures);
    return std::move(cached->document);
  }

  // No lock is held from here to the insertion: two requests with the same
  // new text both parse and validate it, and the later insertion wins.
  parse_counts_[support::ThreadSlot() % kParseCounters].count.fetch_add(1,
                                                                        std::memory_order_relaxed);
  gql::ParseResult parsed = gql::ParseQuery(operation.raw_query);
  const Clock::time_point parsed_at = Clock::now();
  operation.stats.parsing.end = parsed_at;
  operation.stats.validation.start = parsed_at;
  if (!parsed) {
    GqlError error(std::move(parsed.error.message));
    error.locations.push_back(LocationOf(parsed.error.position));
    error.SetCode(kParseFailed);
    failure = FailureOf(FailureKind::kParse, std::move(error));
    return nullptr;
  }
  // A document of fragments alone parses but has nothing to run, so it is refused here with a
  // single error and without running the validator.
  if (parsed.document->Operations().empty()) {
    failure = FailureOf(FailureKind::kValidation,
                        CodedError(std::string(messages::kNoOperation), kValidationFailed));
    return nullptr;
  }
  std::vector<gql::validation::ValidationError> invalid =
      gql::validation::Validate(schema_.Schema(), *parsed.document);
  if (!invalid.empty()) {
    // Unlike the other failures, this one carries every error the validator reported, in its
    // order, each with its rule and all its locations.
    failure = PreparationFailure{FailureKind::kValidation, {}};
    runtime::ErrorList& errors = failure->errors;
    errors.reserve(invalid.size());
    for (gql::validation::ValidationError& reported : invalid) {
      GqlError error(std::move(reported.message));
      for (const gql::Position& position : reported.locations) {
        error.locations.push_back(LocationOf(position));
      }
      error.rule = std::string(reported.rule);
      error.SetCode(kValidationFailed);
      errors.push_back(std::move(error));
    }
    return nullptr;
  }
  // Built only for a valid document. The same measures serve this request's checks and go into the
  // cache entry, so a later hit does not measure again; a text too long to cache is measured on
  // every request.
  if (config_.limits.Any()) {
    measures = std::make_shared<const DocumentMeasures>(schema_, *parsed.document, config_.limits);
  }
  if (operation.raw_query.size() <= config_.max_cached_query_bytes) {
    // The memo is made empty here and filled by the runs that find the
    // entry; this operation runs without it.
    const bool evicted = query_cache_->Local().Add(
        operation.raw_query,
        PreparedDocument{parsed.document, std::make_shared<gql::CollectMemo>(parsed.document),
                         measures});
    if (evicted && config_.metrics != nullptr) {
      config_.metrics->Cache(support::CacheKind::kDocument, support::CacheEvent::kEviction);
    }
  }
  // The cache entry took its own reference above, so the pointer may be moved out only now.
  return std::move(parsed.document);
}

runtime::Response Pipeline::RespondWithErrors(const runtime::Context& ctx,
                                              runtime::ErrorList errors) const {
  runtime::ResponseContext response_context(config_.error_presenter, config_.recover_func);
  const runtime::Context recording = ctx.WithResponse(&response_context);
  // Must run before the errors are moved into the response. The response carries the errors as
  // they were given; only the extensions come from the context.
  for (const GqlError& error : errors) runtime::RecordError(recording, error);
  runtime::Response response;
  response.errors = std::move(errors);
  response.extensions = response_context.Extensions();
  return response;
}

Pipeline::RunningOperation Pipeline::RunOperation(const runtime::Context& ctx,
                                                  runtime::OperationContext& operation) const {
  RunningOperation running;
  running.context = ctx.WithOperation(&operation);
  // Serves the setup alone: errors recorded while Exec prepares the handler land here and turn the
  // run into a refusal. It ends with this function, and NextResponse gives the handler a new one
  // for each call.
  runtime::ResponseContext setup(config_.error_presenter, config_.recover_func);
  runtime::ResponseHandler inner = schema_.Exec(running.context.WithResponse(&setup));
  if (setup.HasErrors()) {
    running.refused = true;
    running.refusal.emplace();
    running.refusal->errors = setup.Errors();
    running.refusal->extensions = setup.Extensions();
    return running;
  }
  running.inner = std::move(inner);
  return running;
}

std::optional<runtime::Response> Pipeline::NextResponse(RunningOperation& running) const {
  // The exchange leaves refusal empty, so the first call returns the response and the second
  // returns nothing, which ends Serve's loop.
  if (running.refused) return std::exchange(running.refusal, std::nullopt);
  // New for each call, so that errors and extensions recorded for one response do not show up in
  // the next.
  runtime::ResponseContext response_context(config_.error_presenter, config_.recover_func);
  std::optional<runtime::Response> response =
      running.inner(running.context.WithResponse(&response_context));
  if (!response) return std::nullopt;
  runtime::ErrorList recorded = response_context.Errors();
  // The response's own errors come first and the recorded ones follow: one of its own and two
  // recorded give three, in that order.
  if (response->errors.empty()) {
    response->errors = std::move(recorded);
  } else {
    response->errors.insert(response->errors.end(), std::make_move_iterator(recorded.begin()),
                            std::make_move_iterator(recorded.end()));
  }
  response->extensions = response_context.Extensions();
  return response;
}

// Not guarded itself: an exception from the recover function, the presenter or the sink goes on to
// the caller.
void Pipeline::Fail(const runtime::Context& ctx, std::exception_ptr failure,
                    ResponseSink& sink) const {
  runtime::Response response;
  response.errors.push_back(PresentFailure(ctx, std::move(failure)));
  sink.OnFailure(FailureKind::kInternal, response);
}

// The recover function first turns the exception into an error, and the presenter then shapes that
// error for the client. Each falls back to its default on its own, so configuring one does not
// require the other.
GqlError Pipeline::PresentFailure(const runtime::Context& ctx, std::exception_ptr failure) const {
  GqlError error = config_.recover_func ? config_.recover_func(ctx, std::move(failure))
                                        : runtime::DefaultRecover(ctx, std::move(failure));
  if (config_.error_presenter) return config_.error_presenter(ctx, std::move(error));
  return runtime::DefaultErrorPresenter(ctx, std::move(error));
}

// An unknown hash is a normal step of the persisted-query exchange, after which the client sends
// the full text, so it is not reported as an HTTP error.
int FailureStatus(FailureKind kind) {
  return kind == FailureKind::kPersistedQuery ? 200 : 422;
}

void AppendResponseBody(std::string& out, const runtime::Response& response) {
  runtime::AppendResponseJson(out, response);
}

}  // namespace orv::endpoint
