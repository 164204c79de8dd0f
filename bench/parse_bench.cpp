// Parsing the introspection query that GraphiQL sends when it opens, and the
// small query of the load benchmark, where the fixed cost of a document shows.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "gql/language/parser.h"

#include "bench/fixture.h"

namespace {

void Parse(benchmark::State& state, const std::string& query) {
  for (auto _ : state) {
    orv::gql::ParseResult result = orv::gql::ParseQuery(query);
    if (!result) {
      state.SkipWithError(result.error.message.c_str());
    }
    benchmark::DoNotOptimize(result.document.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * query.size()));
}

void BM_ParseIntrospectionQuery(benchmark::State& state) {
  Parse(state, ReadFixture("tests/fixtures/introspection_query.graphql"));
}
BENCHMARK(BM_ParseIntrospectionQuery);

void BM_ParseTypicalQuery(benchmark::State& state) {
  Parse(state, R"({ v1: human(id: "pelvar") { id name friends { name } } })");
}
BENCHMARK(BM_ParseTypicalQuery);

}  // namespace
