#include "endpoint/pipeline.h"

#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "endpoint/messages.h"
#include "gql/execution/coerce.h"
#include "gql/language/parser.h"
#include "gql/validation/validate.h"
#include "support/sha256.h"

namespace orv::endpoint {
namespace {

using runtime::Clock;
using runtime::GqlError;

GqlError CodedError(std::string message, std::string_view code) {
  GqlError error(std::move(message));
  error.SetCode(code);
  return error;
}

runtime::Location LocationOf(const gql::Position& position) {
  return runtime::Location{static_cast<int>(position.line), static_cast<int>(position.column)};
}

bool HasCode(const GqlError& error, std::string_view code) {
  const support::Value* value = error.extensions.Find("code");
  return value != nullptr && value->IsString() && value->AsString() == code;
}

// The persisted-query extension's member, read as its fields must be: a text
// hash and an integer version (absent or null members leave them empty).
struct PersistedQuery {
  std::string hash;
  int64_t version = 0;
};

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

PreparedOperation Pipeline::PrepareOperation(const runtime::Context& ctx, RawParams params) const {
  PreparedOperation prepared;
  prepared.operation = std::make_unique<runtime::OperationContext>();
  runtime::OperationContext& operation = *prepared.operation;
  operation.disable_introspection = true;
  operation.recover_func = config_.recover_func;
  operation.field_middleware = config_.field_middleware;
  operation.root_field_middleware = config_.root_field_middleware;
  operation.stats.operation_start = ctx.operation_start;
  operation.stats.read = params.read_time;

  if (config_.persisted_queries) {
    if (std::optional<GqlError> error = PersistedQueryHook(operation, params)) {
      prepared.errors.push_back(std::move(*error));
      return prepared;
    }
  }
  operation.raw_query = std::move(params.query);
  operation.operation_name = std::move(params.operation_name);

  operation.document = ParseThroughCache(operation, prepared.errors);
  if (!prepared.errors.empty()) return prepared;

  const gql::Document& document = *operation.document;
  gql::NodeList<gql::OperationDefinition> operations = document.Operations();
  if (operation.operation_name.empty() && operations.size() == 1) {
    operation.operation = operations.front();
  } else {
    operation.operation = document.FindOperation(operation.operation_name);
  }
  if (operation.operation == nullptr) {
    prepared.errors.push_back(CodedError(
        fmt::format(messages::kOperationNotFound, operation.operation_name), kValidationFailed));
    return prepared;
  }

  const support::Object* variables = params.variables ? &*params.variables : nullptr;
  gql::CoercedVariables coerced =
      gql::CoerceVariables(schema_.Schema(), *operation.operation, variables);
  if (coerced.error) {
    runtime::Path path;
    path.reserve(coerced.error->path.size());
    for (gql::VariablePathStep& step : coerced.error->path) {
      if (std::string* name = std::get_if<std::string>(&step)) {
        path.emplace_back(std::move(*name));
      } else {
        path.emplace_back(std::get<int64_t>(step));
      }
    }
    GqlError error(std::move(coerced.error->message), std::move(path));
    error.SetCode(kValidationFailed);
    prepared.errors.push_back(std::move(error));
    return prepared;
  }
  operation.variables = std::move(coerced.values);
  operation.stats.validation.end = Clock::now();

  // The introspection extension's context hook.
  if (config_.introspection) operation.disable_introspection = false;
  return prepared;
}

std::optional<GqlError> Pipeline::PersistedQueryHook(runtime::OperationContext& operation,
                                                     RawParams& params) const {
  if (!params.extensions) return std::nullopt;
  const support::Value* member = params.extensions->Find("persistedQuery");
  if (member == nullptr || member->IsNull()) return std::nullopt;
  std::optional<PersistedQuery> extension = ReadPersistedQuery(*member);
  if (!extension) return GqlError(std::string(messages::kInvalidApqData));
  if (extension->version != 1) return GqlError(std::string(messages::kUnsupportedApqVersion));

  const bool sent_query = !params.query.empty();
  if (!sent_query) {
    std::optional<std::shared_ptr<const std::string>> cached =
        persisted_cache_->Get(extension->hash);
    if (!cached) {
      return CodedError(std::string(messages::kPersistedQueryNotFound), kPersistedQueryNotFound);
    }
    params.query = **cached;
  } else {
    if (support::Sha256Hex(params.query) != extension->hash) {
      return GqlError(std::string(messages::kApqHashMismatch));
    }
    if (params.query.size() <= config_.max_cached_query_bytes) {
      persisted_cache_->Add(extension->hash, std::make_shared<const std::string>(params.query));
    }
  }
  operation.stats.entries.insert_or_assign(std::string(messages::kApqStatistic),
                                           ApqStats{std::move(extension->hash), sent_query});
  return std::nullopt;
}

std::shared_ptr<const gql::Document> Pipeline::ParseThroughCache(
    runtime::OperationContext& operation, runtime::ErrorList& errors) const {
  operation.stats.parsing.start = Clock::now();
  if (std::optional<std::shared_ptr<const gql::Document>> cached =
          query_cache_->Get(std::string_view(operation.raw_query))) {
    const Clock::time_point now = Clock::now();
    operation.stats.parsing.end = now;
    operation.stats.validation.start = now;
    return std::move(*cached);
  }

  // No lock is held from here to the insertion: two requests with the same
  // new text both parse and validate it, and the later insertion wins.
  parse_count_.fetch_add(1, std::memory_order_relaxed);
  operation.fresh_document = true;
  gql::ParseResult parsed = gql::ParseQuery(operation.raw_query);
  const Clock::time_point parsed_at = Clock::now();
  operation.stats.parsing.end = parsed_at;
  operation.stats.validation.start = parsed_at;
  if (!parsed) {
    GqlError error(std::move(parsed.error.message));
    error.locations.push_back(LocationOf(parsed.error.position));
    error.SetCode(kParseFailed);
    errors.push_back(std::move(error));
    return nullptr;
  }
  if (parsed.document->Operations().empty()) {
    errors.push_back(CodedError(std::string(messages::kNoOperation), kValidationFailed));
    return nullptr;
  }
  std::vector<gql::validation::ValidationError> invalid =
      gql::validation::Validate(schema_.Schema(), *parsed.document);
  if (!invalid.empty()) {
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
  if (operation.raw_query.size() <= config_.max_cached_query_bytes) {
    query_cache_->Add(operation.raw_query, parsed.document);
  }
  return std::move(parsed.document);
}

runtime::Response Pipeline::RespondWithErrors(const runtime::Context& ctx,
                                              runtime::ErrorList errors) const {
  runtime::ResponseContext response_context(config_.error_presenter, config_.recover_func);
  const runtime::Context recording = ctx.WithResponse(&response_context);
  for (const GqlError& error : errors) runtime::RecordError(recording, error);
  runtime::Response response;
  response.errors = std::move(errors);
  response.extensions = response_context.Extensions();
  return response;
}

RunningOperation Pipeline::RunOperation(const runtime::Context& ctx,
                                        runtime::OperationContext& operation) const {
  RunningOperation running;
  running.context = ctx.WithOperation(&operation);
  runtime::ResponseContext setup(config_.error_presenter, config_.recover_func);
  runtime::ResponseHandler inner = schema_.Exec(running.context.WithResponse(&setup));
  if (setup.HasErrors()) {
    running.handler = [errors = setup.Errors(), extensions = setup.Extensions(), spent = false](
                          const runtime::Context&) mutable -> std::optional<runtime::Response> {
      if (spent) return std::nullopt;
      spent = true;
      runtime::Response response;
      response.errors = std::move(errors);
      response.extensions = std::move(extensions);
      return response;
    };
    return running;
  }
  running.handler = [this, inner = std::move(inner)](
                        const runtime::Context& handler_ctx) -> std::optional<runtime::Response> {
    runtime::ResponseContext response_context(config_.error_presenter, config_.recover_func);
    std::optional<runtime::Response> response = inner(handler_ctx.WithResponse(&response_context));
    if (!response) return std::nullopt;
    runtime::ErrorList recorded = response_context.Errors();
    if (response->errors.empty()) {
      response->errors = std::move(recorded);
    } else {
      response->errors.insert(response->errors.end(), std::make_move_iterator(recorded.begin()),
                              std::make_move_iterator(recorded.end()));
    }
    response->extensions = response_context.Extensions();
    return response;
  };
  return running;
}

GqlError Pipeline::PresentFailure(const runtime::Context& ctx, std::exception_ptr failure) const {
  GqlError error = config_.recover_func ? config_.recover_func(ctx, std::move(failure))
                                        : runtime::DefaultRecover(ctx, std::move(failure));
  if (config_.error_presenter) return config_.error_presenter(ctx, std::move(error));
  return runtime::DefaultErrorPresenter(ctx, std::move(error));
}

int PreparationFailureStatus(const runtime::ErrorList& errors) {
  for (const GqlError& error : errors) {
    if (HasCode(error, kParseFailed) || HasCode(error, kValidationFailed)) return 422;
  }
  return 200;
}

void AppendResponseBody(std::string& out, const runtime::Response& response) {
  runtime::AppendResponseJson(out, response);
}

}  // namespace orv::endpoint
