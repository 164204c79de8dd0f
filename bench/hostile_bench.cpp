// Whole requests of the shapes a hostile client sends to make one answer
// expensive: the POST body decoded, the document parsed and validated (texts
// this long never reach the query cache), the operation run and the response
// body written. Each case is a row of kCases; a case whose runs take longer
// than its budget on average fails (and one far over it stops at once), and
// every case reports the peak resident memory of its runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "endpoint/pipeline.h"
#include "endpoint/request_reader.h"
#include "generated/graphql/exec.h"
#include "internal/graphql/resolver.h"

namespace {

// The resolver writes its debug dump to standard output on every lookup; the
// server's output goes nowhere in these runs either.
class StdoutToNull {
 public:
  StdoutToNull() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      close(null_fd);
    }
  }
  ~StdoutToNull() {
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  StdoutToNull(const StdoutToNull&) = delete;
  StdoutToNull& operator=(const StdoutToNull&) = delete;

 private:
  int saved_;
};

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
  static const orv::endpoint::Pipeline pipeline(*schema);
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

// One hostile request: the query text of a size, and the time a request of
// that size may take on average (on one core of a Release build).
struct Case {
  const char* name;
  std::string (*query)(int count);
  int count;
  double budget_seconds;
};

const Case kCases[] = {
    {"AliasedTypename", [](int n) { return Aliases(n, "__typename"); }, 10'000, 0.05},
    {"AliasedTypename", [](int n) { return Aliases(n, "__typename"); }, 100'000, 0.5},
    {"AliasedHuman", [](int n) { return Aliases(n, R"(human(id: "pelvar") { name })"); }, 10'000,
     0.2},
    {"AliasedHuman", [](int n) { return Aliases(n, R"(human(id: "pelvar") { name })"); }, 100'000,
     2},
};

// Keeps the body of the one response of a run; a failed preparation or a
// response with errors counts as a failed request.
class BodySink final : public orv::endpoint::ResponseSink {
 public:
  bool Admit(const orv::runtime::OperationContext&) override { return true; }
  bool WantsResponse() override { return true; }
  void OnResponse(const orv::runtime::Response& response) override {
    if (response.errors.empty()) orv::endpoint::AppendResponseBody(body_, response);
  }
  void OnRunEnd() override {}
  void OnFailure(orv::endpoint::FailureKind, const orv::runtime::Response&) override {}

  size_t Size() const { return body_.size(); }

 private:
  std::string body_;
};

// One request as the POST transport serves it, without the HTTP framing;
// the response body's size, or 0 when the request failed.
size_t Serve(const orv::endpoint::Pipeline& pipeline, std::string_view request) {
  orv::support::JsonResult<std::optional<orv::endpoint::RawParams>> decoded =
      orv::endpoint::DecodeRawParams(request);
  if (!decoded.Ok() || !decoded.value) return 0;
  orv::runtime::Context ctx;
  ctx.operation_start = orv::runtime::Clock::now();
  BodySink sink;
  pipeline.Serve(ctx, std::move(*decoded.value), sink);
  return sink.Size();
}

void RunCase(benchmark::State& state, const Case& hostile) {
  const orv::endpoint::Pipeline& pipeline = GetPipeline();
  const std::string request = RequestBody(hostile.query(hostile.count));
  StdoutToNull quiet;
  const double resident_before = StatusMiB("VmRSS");
  ResetPeakMemory();
  size_t body_bytes = 0;
  std::chrono::duration<double> spent{0};
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = orv::runtime::Clock::now();
    body_bytes = Serve(pipeline, request);
    const std::chrono::duration<double> took = orv::runtime::Clock::now() - start;
    spent += took;
    ++runs;
    // A run far over its budget ends the case at once.
    if (body_bytes == 0 || took.count() > 4 * hostile.budget_seconds) break;
  }
  const double peak = StatusMiB("VmHWM");
  const double mean = spent.count() / static_cast<double>(std::max<int64_t>(runs, 1));
  if (body_bytes == 0) {
    state.SkipWithError("the request failed");
  } else if (mean > hostile.budget_seconds) {
    state.SkipWithError(
        fmt::format("over budget: {:.3f} s a run, peak RSS {:.1f} MiB", mean, peak).c_str());
  }
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["body_bytes"] = static_cast<double>(body_bytes);
  state.counters["rss_before_MiB"] = resident_before;
  state.counters["peak_rss_MiB"] = peak;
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
