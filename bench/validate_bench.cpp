// Validating documents against the server's schema: the introspection query
// that GraphiQL sends when it opens, and the hostile shapes a client might
// send to make validation expensive.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "generated/graphql/exec.h"
#include "gql/language/parser.h"
#include "gql/validation/validate.h"

#include "bench/fixture.h"

namespace {

std::shared_ptr<const orv::gql::Document> Parse(const std::string& query) {
  orv::gql::ParseResult parsed = orv::gql::ParseQuery(query);
  if (!parsed) {
    throw std::runtime_error(parsed.error.message);
  }
  return parsed.document;
}

void Run(benchmark::State& state, const std::string& query, size_t expected_errors) {
  const auto document = Parse(query);
  const orv::gql::Schema& schema = orv::generated::ParsedSchema();
  for (auto _ : state) {
    auto errors = orv::gql::validation::Validate(schema, *document);
    if (errors.size() != expected_errors) {
      state.SkipWithError("unexpected number of errors");
    }
    benchmark::DoNotOptimize(errors.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * query.size()));
}

std::string N(int i) {
  return std::to_string(i);
}

void BM_ValidateIntrospectionQuery(benchmark::State& state) {
  Run(state, ReadFixture("tests/fixtures/introspection_query.graphql"), 0);
}
BENCHMARK(BM_ValidateIntrospectionQuery)->Unit(benchmark::kMicrosecond);

// The fixed cost of one validation: the run, the state of the rules that
// observe its one field and its operation.
void BM_ValidateSmallestQuery(benchmark::State& state) {
  Run(state, "{ __typename }", 0);
}
BENCHMARK(BM_ValidateSmallestQuery)->Unit(benchmark::kMicrosecond);

// The query of the load benchmark's workload that defeats the document cache.
void BM_ValidateTypicalQuery(benchmark::State& state) {
  Run(state, R"({ v1: human(id: "pelvar") { id name friends { name } } })", 0);
}
BENCHMARK(BM_ValidateTypicalQuery)->Unit(benchmark::kMicrosecond);

// Each fragment definition walks the whole cycle: a million fragment visits.
void BM_HostileFragmentCycle(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string query = "{ ...F0 }\n";
  for (int i = 0; i < count; ++i) {
    query += "fragment F" + N(i) + " on Query { __typename ...F" + N((i + 1) % count) + " }\n";
  }
  Run(state, query, 1);
}
BENCHMARK(BM_HostileFragmentCycle)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HostileDistinctAliases(benchmark::State& state) {
  std::string query = "{";
  for (int i = 0; i < state.range(0); ++i) {
    query += " a" + N(i) + ": __typename";
  }
  Run(state, query + " }", 0);
}
BENCHMARK(BM_HostileDistinctAliases)->Arg(5000)->Unit(benchmark::kMillisecond);

// One response name 5,000 times: every pair is compared.
void BM_HostileSameAlias(benchmark::State& state) {
  std::string query = "{";
  for (int i = 0; i < state.range(0); ++i) {
    query += " x: human(id: 1) { id }";
  }
  Run(state, query + " }", 0);
}
BENCHMARK(BM_HostileSameAlias)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same with conflicting pairs: stops at the error limit.
void BM_HostileConflictingAliases(benchmark::State& state) {
  std::string query = "{ human(id: 1) {";
  for (int i = 0; i < state.range(0); ++i) {
    query += i % 2 ? " x: id" : " x: name";
  }
  Run(state, query + " } }", 10'001);
}
BENCHMARK(BM_HostileConflictingAliases)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_HostileNestedFragments(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::string query = "{ human(id: 1) { ...F1 } }\n";
  for (int i = 1; i < depth; ++i) {
    query += "fragment F" + N(i) + " on Human { friends { ...F" + N(i + 1) + " } }\n";
  }
  query += "fragment F" + N(depth) + " on Human { name }\n";
  Run(state, query, 0);
}
BENCHMARK(BM_HostileNestedFragments)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Two chains compared level by level down to a conflict at the bottom.
void BM_HostileParallelChains(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::string query = "{ human(id: 1) { ...A1 ...B1 } }\n";
  for (int i = 1; i < depth; ++i) {
    query += "fragment A" + N(i) + " on Human { friends { ...A" + N(i + 1) + " } }\n";
    query += "fragment B" + N(i) + " on Human { friends { ...B" + N(i + 1) + " } }\n";
  }
  query += "fragment A" + N(depth) + " on Human { x: name }\n";
  query += "fragment B" + N(depth) + " on Human { x: id }\n";
  Run(state, query, 1);
}
BENCHMARK(BM_HostileParallelChains)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
