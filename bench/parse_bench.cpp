// Parsing the introspection query that GraphiQL sends when it opens.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "gql/language/parser.h"

#include "bench/fixture.h"

namespace {

void BM_ParseIntrospectionQuery(benchmark::State& state) {
  const std::string query = ReadFixture("tests/fixtures/introspection_query.graphql");
  for (auto _ : state) {
    orv::gql::ParseResult result = orv::gql::ParseQuery(query);
    if (!result) {
      state.SkipWithError(result.error.message.c_str());
    }
    benchmark::DoNotOptimize(result.document.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * query.size()));
}
BENCHMARK(BM_ParseIntrospectionQuery);

}  // namespace
