// Exec of one prepared operation (parsed and chosen, as the query cache hands
// it over, or as a request whose text missed the cache prepares it): the
// typical query and GraphiQL's introspection query.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "generated/graphql/exec.h"
#include "gql/execution/collect_memo.h"
#include "gql/execution/raw_value.h"
#include "gql/language/parser.h"
#include "internal/graphql/resolver.h"
#include "runtime/context.h"
#include "runtime/response.h"

#include "bench/fixture.h"

namespace {

const orv::runtime::ExecutableSchema& Schema() {
  static const std::shared_ptr<orv::runtime::ExecutableSchema> schema = [] {
    orv::generated::Config config;
    config.Resolvers =
        std::shared_ptr<const orv::generated::ResolverRoot>(orv::internal::NewResolver());
    return orv::generated::NewExecutableSchema(std::move(config));
  }();
  return *schema;
}

void RunExec(benchmark::State& state, const std::string& query, orv::gql::Variables variables = {},
             bool fresh_document = false) {
  const orv::runtime::ExecutableSchema& schema = Schema();
  orv::gql::ParseResult parsed = orv::gql::ParseQuery(query);
  if (!parsed) {
    state.SkipWithError(parsed.error.message.c_str());
    return;
  }
  orv::runtime::OperationContext operation;
  operation.raw_query = query;
  operation.document = parsed.document;
  operation.operation = parsed.document->Operations().front();
  operation.disable_introspection = false;
  operation.variables = std::move(variables);
  // As the query cache hands a cached document over: with its memo.
  if (!fresh_document) operation.memo = std::make_shared<orv::gql::CollectMemo>(parsed.document);
  size_t bytes = 0;
  StdoutToNull quiet;
  for (auto _ : state) {
    orv::runtime::Context ctx;
    ctx.operation = &operation;
    orv::runtime::ResponseHandler handler = schema.Exec(ctx);
    orv::runtime::ResponseContext response_context;
    std::optional<orv::runtime::Response> response = handler(ctx.WithResponse(&response_context));
    bytes = response->data->size();
    benchmark::DoNotOptimize(response);
  }
  state.counters["data_bytes"] = static_cast<double>(bytes);
}

void BM_ExecTypicalQuery(benchmark::State& state) {
  RunExec(state, R"({ human(id: "pelvar") { id name friends { name } } })");
}
BENCHMARK(BM_ExecTypicalQuery);

void BM_ExecTypicalQueryAliased(benchmark::State& state) {
  RunExec(state, R"({ h: human(id: "pelvar") { i: id n: name f: friends { n: name } } })");
}
BENCHMARK(BM_ExecTypicalQueryAliased);

// A document parsed for this request, as a text outside the query cache is:
// no memo, so every selection set is collected.
void BM_ExecTypicalQueryFresh(benchmark::State& state) {
  RunExec(state, R"({ human(id: "pelvar") { id name friends { name } } })", {}, true);
}
BENCHMARK(BM_ExecTypicalQueryFresh);

// The id given as a variable, as clients usually send it.
void BM_ExecTypicalQueryWithVariable(benchmark::State& state) {
  orv::gql::Variables variables;
  variables.Set("id", orv::gql::RawValue::String("pelvar"));
  RunExec(state, R"(query($id: ID!) { human(id: $id) { id name friends { name } } })",
          std::move(variables));
}
BENCHMARK(BM_ExecTypicalQueryWithVariable);

void BM_ExecIntrospectionQuery(benchmark::State& state) {
  RunExec(state, ReadFixture("tests/fixtures/introspection_query.graphql"));
}
BENCHMARK(BM_ExecIntrospectionQuery)->UseRealTime();

}  // namespace
