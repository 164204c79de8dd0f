// Parsing the introspection query that GraphiQL sends when it opens.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "gql/language/parser.h"

namespace {

std::string ReadFixture(const char* relative) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) {
    throw std::runtime_error(std::string("cannot read ") + relative);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
