#include "endpoint/pipeline.h"

#include <stdexcept>

namespace orv::endpoint {

RawParams RawParams::From(support::RequestParams params) {
  RawParams raw;
  raw.query = std::move(params.query);
  raw.operation_name = std::move(params.operation_name);
  raw.variables = std::move(params.variables);
  raw.extensions = std::move(params.extensions);
  if (params.headers) raw.headers.sent = std::move(params.headers);
  return raw;
}

PipelineConfig DefaultPipelineConfig() {
  return PipelineConfig{};
}

Pipeline::Pipeline(const runtime::ExecutableSchema& schema, PipelineConfig config)
    : schema_(schema), config_(std::move(config)) {}

Pipeline::~Pipeline() = default;

PreparedOperation Pipeline::PrepareOperation(const runtime::Context&, RawParams) const {
  throw std::logic_error("operation pipeline not built yet");
}

runtime::Response Pipeline::RespondWithErrors(const runtime::Context&,
                                              runtime::ErrorList errors) const {
  runtime::Response response;
  response.errors = std::move(errors);
  return response;
}

RunningOperation Pipeline::RunOperation(const runtime::Context&, runtime::OperationContext&) const {
  throw std::logic_error("operation pipeline not built yet");
}

runtime::GqlError Pipeline::PresentFailure(const runtime::Context& ctx,
                                           std::exception_ptr failure) const {
  return runtime::DefaultRecover(ctx, std::move(failure));
}

int PreparationFailureStatus(const runtime::ErrorList&) {
  return 422;
}

void AppendResponseBody(std::string& out, const runtime::Response& response) {
  runtime::AppendResponseJson(out, response);
}

}  // namespace orv::endpoint
