#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "generated/graphql/exec.h"
#include "gql/execution/collect_memo.h"
#include "gql/execution/raw_value.h"
#include "gql/language/parser.h"
#include "gql/validation/validate.h"
#include "internal/graphql/resolver.h"
#include "runtime/context.h"
#include "runtime/response.h"

namespace orv::generated::fixture {

// The executable schema over the seeded resolver, made once.
inline const runtime::ExecutableSchema& Schema() {
  static const std::shared_ptr<runtime::ExecutableSchema> schema = [] {
    Config config;
    config.Resolvers = std::shared_ptr<const ResolverRoot>(internal::NewResolver());
    return NewExecutableSchema(std::move(config));
  }();
  return *schema;
}

// Whether a document must pass validation before it runs. Documents that
// validation refuses still show what execution does on its own.
enum class Validated { kYes, kNo };

// An operation ready to run: parsed and validated as the pipeline would,
// with the memo a cached document comes with, and with introspection allowed
// as the pipeline's introspection extension allows it.
struct Operation {
  runtime::OperationContext context;

  explicit Operation(std::string_view query, gql::Variables variables = {},
                     Validated validated = Validated::kYes) {
    gql::ParseResult parsed = gql::ParseQuery(query);
    if (!parsed) {
      ADD_FAILURE() << "parse error: " << parsed.error.message;
      return;
    }
    std::vector<gql::validation::ValidationError> errors =
        gql::validation::Validate(ParsedSchema(), *parsed.document);
    if (validated == Validated::kYes) {
      for (const auto& error : errors) ADD_FAILURE() << query << ": " << error.message;
    } else if (errors.empty()) {
      ADD_FAILURE() << query << " passes validation; run it validated";
    }
    context.raw_query = std::string(query);
    context.document = parsed.document;
    context.memo = std::make_shared<gql::CollectMemo>(parsed.document);
    context.operation =
        parsed.document->Operations().empty() ? nullptr : parsed.document->Operations().front();
    context.variables = std::move(variables);
    context.disable_introspection = false;
  }
};

// What one run of an operation yields, as the pipeline would send it.
struct Outcome {
  std::optional<runtime::Response> response;
  // The response with the recorded errors appended, in body form.
  std::string body;
  // A second call of the handler yielded nothing.
  bool second_call_empty = false;
};

inline Outcome Execute(const runtime::OperationContext& operation,
                       const runtime::ExecutableSchema& schema = Schema()) {
  Outcome outcome;
  runtime::Context ctx;
  ctx.operation = &operation;
  runtime::ResponseHandler handler = schema.Exec(ctx);
  runtime::ResponseContext response_context;
  runtime::Context run_ctx = ctx.WithResponse(&response_context);
  outcome.response = handler(run_ctx);
  outcome.second_call_empty = !handler(run_ctx).has_value();
  if (outcome.response.has_value()) {
    runtime::Response sent = *outcome.response;
    for (runtime::GqlError& error : response_context.Errors()) {
      sent.errors.push_back(std::move(error));
    }
    runtime::AppendResponseJson(outcome.body, sent);
  }
  return outcome;
}

inline std::string RunBody(std::string_view query, gql::Variables variables = {},
                           Validated validated = Validated::kYes) {
  Operation operation(query, std::move(variables), validated);
  return Execute(operation.context).body;
}

}  // namespace orv::generated::fixture
