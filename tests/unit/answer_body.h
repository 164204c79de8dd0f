#pragma once

// The body the pipeline would send for an operation made ready by a test:
// the schema's handler run once, the recorded errors after the response's own,
// then the data.

#include <optional>
#include <string>
#include <utility>

#include "runtime/context.h"
#include "runtime/executable_schema.h"
#include "runtime/response.h"

namespace orv::test_support {

inline std::string AnswerBody(const runtime::ExecutableSchema& schema,
                              const runtime::OperationContext& operation) {
  runtime::Context ctx;
  ctx.operation = &operation;
  runtime::ResponseHandler handler = schema.Exec(ctx);
  runtime::ResponseContext response_context;
  std::optional<runtime::Response> response = handler(ctx.WithResponse(&response_context));
  if (!response) return "no response";
  for (runtime::GqlError& error : response_context.Errors()) {
    response->errors.push_back(std::move(error));
  }
  std::string body;
  runtime::AppendResponseJson(body, *response);
  return body;
}

}  // namespace orv::test_support
