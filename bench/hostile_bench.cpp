// Whole requests of the shapes a hostile client sends to make one answer
// expensive: the POST body decoded, the document parsed and validated (texts
// this long never reach the query cache), the operation run and the response
// body written. Each case is a row of kCases; a case whose runs take longer
// than its budget on average fails (and one far over it stops at once), and
// every case reports the peak resident memory of its runs.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "endpoint/pipeline.h"
#include "endpoint/request_reader.h"
#include "generated/graphql/exec.h"
#include "gql/validation/messages.h"
#include "internal/graphql/resolver.h"

#include "bench/fixture.h"

namespace {

// Starts a new peak of the resident set (Linux: "5" to clear_refs resets
// VmHWM to the current size), so that each case reports its own.
void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A size line of /proc/self/status ("VmHWM", "VmRSS") in MiB.
double StatusMiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      return std::stod(line.substr(key.size() + 1)) / 1024.0;
    }
  }
  return 0;
}

const orv::endpoint::Pipeline& GetPipeline() {
  static const std::shared_ptr<orv::runtime::ExecutableSchema> schema = [] {
    orv::generated::Config config;
    config.Resolvers =
        std::shared_ptr<const orv::generated::ResolverRoot>(orv::internal::NewResolver());
    return orv::generated::NewExecutableSchema(std::move(config));
  }();
  // A hostile client varies its texts, so none is answered from the query
  // cache: every request is parsed and validated.
  static const orv::endpoint::Pipeline pipeline(*schema, [] {
    orv::endpoint::PipelineConfig config = orv::endpoint::DefaultPipelineConfig();
    config.max_cached_query_bytes = 0;
    return config;
  }());
  return pipeline;
}

// A POST body carrying `query`.
std::string RequestBody(const std::string& query) {
  std::string body = R"({"query":")";
  for (char c : query) {
    if (c == '"' || c == '\\') body.push_back('\\');
    body.push_back(c);
  }
  return body + R"("})";
}

// `count` distinct aliases of one selection side by side: every key of the
// answer is new, so an answer's cost per key must not grow with the keys.
std::string Aliases(int count, const std::string& selection) {
  std::string query = "{";
  for (int i = 0; i < count; ++i) {
    query += " a" + std::to_string(i) + ": " + selection;
  }
  return query + " }";
}

// `count` fragments spread side by side in one selection set, each asking
// for one field: the field merge compares every pair of them.
std::string SideBySideSpreads(int count) {
  std::string query = "{";
  for (int i = 0; i < count; ++i) {
    query += " ...f" + std::to_string(i);
  }
  query += " }";
  for (int i = 0; i < count; ++i) {
    query += " fragment f" + std::to_string(i) + " on Query { __typename }";
  }
  return query;
}

// f0 spreads f1, which spreads f2, and so on: every fragment reaches all the
// later ones.
std::string FragmentChain(int count) {
  std::string query = "{ ...f0 }";
  for (int i = 0; i < count; ++i) {
    query += " fragment f" + std::to_string(i) + " on Query { __typename";
    if (i + 1 < count) {
      query += " ...f" + std::to_string(i + 1);
    }
    query += " }";
  }
  return query;
}

// Selection sets nested `depth` deep: friends of friends of a human.
std::string NestedSelections(int depth) {
  std::string query = R"({ human(id: "pelvar") {)";
  for (int i = 0; i < depth; ++i) {
    query += " friends {";
  }
  query += " name";
  for (int i = 0; i < depth; ++i) {
    query += " }";
  }
  return query + " } }";
}

// An argument value of lists in lists (or objects in objects) `depth` deep.
std::string NestedValue(int depth, const char* open, const char* close) {
  std::string query = R"({ human(id: )";
  for (int i = 0; i < depth; ++i) {
    query += open;
  }
  query += R"("pelvar")";
  for (int i = 0; i < depth; ++i) {
    query += close;
  }
  return query + ") { name } }";
}

// How a request ends.
enum class Outcome { kData, kErrors, kWorkLimit, kRefused };

// One hostile request: the query text of a size, how it must end, and the
// time a request of that size may take on average (on one core of a Release
// build).
struct Case {
  const char* name;
  std::string (*query)(int count);
  int count;
  Outcome outcome;
  double budget_seconds;
};

// The parser's nesting bound less the levels around the nested part.
constexpr int kDeepest = 250;

const Case kCases[] = {
    {"AliasedTypename", [](int n) { return Aliases(n, "__typename"); }, 10'000, Outcome::kData,
     0.05},
    {"AliasedTypename", [](int n) { return Aliases(n, "__typename"); }, 100'000, Outcome::kData,
     0.5},
    {"AliasedHuman", [](int n) { return Aliases(n, R"(human(id: "pelvar") { name })"); }, 10'000,
     Outcome::kData, 0.2},
    {"AliasedHuman", [](int n) { return Aliases(n, R"(human(id: "pelvar") { name })"); }, 100'000,
     Outcome::kData, 2},
    {"SideBySideSpreads", SideBySideSpreads, 5'000, Outcome::kData, 1},
    {"SideBySideSpreads", SideBySideSpreads, 50'000, Outcome::kWorkLimit, 2},
    {"FragmentChain", FragmentChain, 1'000, Outcome::kData, 0.5},
    // Fragments are walked once for every definition that reaches them.
    {"FragmentChain", FragmentChain, 3'000, Outcome::kWorkLimit, 2},
    {"NestedSelections", NestedSelections, kDeepest, Outcome::kData, 0.05},
    {"NestedLists", [](int n) { return NestedValue(n, "[", "]"); }, kDeepest, Outcome::kRefused,
     0.05},
    {"NestedObjects", [](int n) { return NestedValue(n, "{a: ", "}"); }, kDeepest,
     Outcome::kRefused, 0.05},
    // Every alias fails on its own: one error each.
    {"ManyErrorsNotFound", [](int n) { return Aliases(n, R"(human(id: "nobody") { name })"); },
     10'000, Outcome::kErrors, 0.2},
};

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kData:
      return "data";
    case Outcome::kErrors:
      return "errors";
    case Outcome::kWorkLimit:
      return "the work limit";
    case Outcome::kRefused:
      return "refused";
  }
  return "";
}

// One request as the POST transport serves it, without the HTTP framing:
// how it ended and the size of its response body.
struct Served {
  Outcome outcome = Outcome::kRefused;
  size_t body_bytes = 0;
};

class ServedSink : public orv::endpoint::ResponseSink {
 public:
  explicit ServedSink(Served& served) : served_(served) {}

  bool Admit(const orv::runtime::OperationContext&) override { return true; }
  bool WantsResponse() override { return !answered_; }
  void OnResponse(const orv::runtime::Response& response) override {
    answered_ = true;
    served_.outcome = response.errors.empty() ? Outcome::kData : Outcome::kErrors;
    served_.body_bytes = BodyBytes(response);
  }
  void OnRunEnd() override {}
  void OnFailure(orv::endpoint::FailureKind, const orv::runtime::Response& response) override {
    const bool work_limit =
        !response.errors.empty() &&
        response.errors.back().message == orv::gql::validation::messages::kTooMuchWork;
    served_.outcome = work_limit ? Outcome::kWorkLimit : Outcome::kRefused;
    served_.body_bytes = BodyBytes(response);
  }

 private:
  static size_t BodyBytes(const orv::runtime::Response& response) {
    std::string body;
    orv::endpoint::AppendResponseBody(body, response);
    return body.size();
  }

  Served& served_;
  bool answered_ = false;
};

Served Serve(const orv::endpoint::Pipeline& pipeline, std::string_view request) {
  Served served;
  orv::support::JsonResult<std::optional<orv::endpoint::RawParams>> decoded =
      orv::endpoint::DecodeRawParams(request);
  if (!decoded.Ok() || !decoded.value) return served;
  orv::runtime::Context ctx;
  ctx.operation_start = orv::runtime::Clock::now();
  ServedSink sink(served);
  pipeline.Serve(ctx, std::move(*decoded.value), sink);
  return served;
}

void RunCase(benchmark::State& state, const Case& hostile) {
  const orv::endpoint::Pipeline& pipeline = GetPipeline();
  const std::string request = RequestBody(hostile.query(hostile.count));
  StdoutToNull quiet;
  const double resident_before = StatusMiB("VmRSS");
  ResetPeakMemory();
  Served served;
  std::chrono::duration<double> spent{0};
  // The process's CPU time, all its threads: on a busy machine a steadier
  // figure than the time that passed.
  const std::clock_t cpu_start = std::clock();
  int64_t runs = 0;
  double longest = 0;
  for (auto _ : state) {
    const auto start = orv::runtime::Clock::now();
    served = Serve(pipeline, request);
    const std::chrono::duration<double> took = orv::runtime::Clock::now() - start;
    spent += took;
    ++runs;
    // A run far over its budget ends the case at once, and fails it.
    longest = std::max(longest, took.count());
    if (served.outcome != hostile.outcome || longest > 4 * hostile.budget_seconds) break;
  }
  const double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  const double peak = StatusMiB("VmHWM");
  const double mean = spent.count() / static_cast<double>(std::max<int64_t>(runs, 1));
  if (served.outcome != hostile.outcome) {
    state.SkipWithError(fmt::format("ended with {} instead of {}", OutcomeText(served.outcome),
                                    OutcomeText(hostile.outcome))
                            .c_str());
  } else if (mean > hostile.budget_seconds || longest > 4 * hostile.budget_seconds) {
    state.SkipWithError(
        fmt::format("over budget: {:.3f} s a run, the longest {:.3f} s ({:.3f} s of CPU a run), "
                    "peak RSS {:.1f} MiB",
                    mean, longest, cpu_seconds / static_cast<double>(std::max<int64_t>(runs, 1)),
                    peak)
            .c_str());
  }
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["body_bytes"] = static_cast<double>(served.body_bytes);
  state.counters["rss_before_MiB"] = resident_before;
  state.counters["peak_rss_MiB"] = peak;
  state.counters["cpu_ms"] = 1000 * cpu_seconds / static_cast<double>(std::max<int64_t>(runs, 1));
}

const bool registered = [] {
  for (const Case& hostile : kCases) {
    std::string name =
        std::string("BM_Hostile") + hostile.name + "/" + std::to_string(hostile.count);
    benchmark::RegisterBenchmark(name.c_str(), RunCase, hostile)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1);
  }
  return true;
}();

}  // namespace
