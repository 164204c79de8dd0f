/*
 * Feeds known events into a Counters object and checks the metrics text that Exposition writes for
 * it. Samples turns that text into a map from series to value, so the comparisons do not depend on
 * the order of the lines; the # lines, which Samples drops, are matched on the raw text instead.
 * Each test starts from its own Counters. The last one reaches the text through MetricsHandler and
 * reads it from the response body.
 */
#include "metrics/exposition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "metrics/messages.h"

namespace orv::metrics {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The samples of a scrape by series ("name{labels}"), their values as written.
std::map<std::string, std::string> Samples(const std::string& text) {
  // A series written twice would keep only its later value, since the map entry is overwritten.
  std::map<std::string, std::string> samples;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    // The value is what follows the last space, so spaces inside label values stay in the key:
    // "orv_http_connections 3" gives the key "orv_http_connections" and the value "3".
    const std::size_t space = line.rfind(' ');
    samples[line.substr(0, space)] = line.substr(space + 1);
  }
  return samples;
}

TEST(ExpositionTest, WritesEachFamilyInTheTextFormat) {
  Counters counters;
  // Two equal requests must add up in one series with the value 2, while the multipart one, with
  // another transport and status, gets its own.
  counters.Request(support::RequestTransport::kPost, 200);
  counters.Request(support::RequestTransport::kPost, 200);
  counters.Request(support::RequestTransport::kMultipart, 413);
  counters.HttpConnections(3);
  // Only one subprotocol is counted; the other must still appear, with the value 0.
  counters.WebSocketConnections(support::WebSocketProtocol::kGraphqlTransportWs, 1);
  counters.LimitReached(support::LimitKind::kBodyTooLarge);
  counters.Cache(support::CacheKind::kDocument, support::CacheEvent::kHit);
  // The two durations sit on either side of the bounds checked below. 30 microseconds is 3e-05 s,
  // above le="2.5e-05" and within le="5e-05"; 20 s is above le="10" and shows only in le="+Inf".
  // Buckets are cumulative, so they read 0, 1, 1 and 2, and the sum is 20.00003.
  counters.Phase(support::OperationPhase::kParse, std::chrono::microseconds(30));
  counters.Phase(support::OperationPhase::kParse, std::chrono::seconds(20));
  counters.Operation(support::OperationType::kQuery, support::OperationOutcome::kOk);
  // An operation that did not parse has no known type, which is expected as an empty type label.
  counters.Operation(support::OperationType::kUnknown, support::OperationOutcome::kParseFailed);
  counters.Operation(support::OperationType::kQuery,
                     support::OperationOutcome::kPersistedQueryInvalid);

  const std::string text = Exposition(counters);
  EXPECT_THAT(text, HasSubstr("# HELP orv_http_requests_total HTTP requests answered, by "
                              "transport and status.\n# TYPE orv_http_requests_total counter\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE orv_operation_parse_duration_seconds histogram\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE orv_http_connections gauge\n"));
  const std::map<std::string, std::string> samples = Samples(text);
  // A selection of the series: others in the scrape are not compared. Values are matched as text,
  // so a different spelling of the same number fails.
  const std::map<std::string, std::string> expected = {
      {R"(orv_http_requests_total{transport="POST",status="200"})", "2"},
      {R"(orv_http_requests_total{transport="multipart",status="413"})", "1"},
      {"orv_http_connections", "3"},
      {R"(orv_websocket_connections{subprotocol="graphql-transport-ws"})", "1"},
      {R"(orv_websocket_connections{subprotocol="graphql-ws"})", "0"},
      {R"(orv_websocket_operations{subprotocol="graphql-ws"})", "0"},
      {R"(orv_limits_reached_total{kind="body_too_large"})", "1"},
      {R"(orv_limits_reached_total{kind="ws_init_timeout"})", "0"},
      {R"(orv_cache_hits_total{cache="document"})", "1"},
      {R"(orv_cache_misses_total{cache="persisted_query"})", "0"},
      {R"(orv_cache_evictions_total{cache="document"})", "0"},
      {R"(orv_operation_parse_duration_seconds_bucket{le="2.5e-05"})", "0"},
      {R"(orv_operation_parse_duration_seconds_bucket{le="5e-05"})", "1"},
      {R"(orv_operation_parse_duration_seconds_bucket{le="10"})", "1"},
      {R"(orv_operation_parse_duration_seconds_bucket{le="+Inf"})", "2"},
      {"orv_operation_parse_duration_seconds_count", "2"},
      {"orv_operation_parse_duration_seconds_sum", "20.00003"},
      {"orv_operation_execute_duration_seconds_count", "0"},
      {"orv_operation_validate_duration_seconds_sum", "0"},
      {R"(orv_operations_total{type="query",outcome="ok",code=""})", "1"},
      {R"(orv_operations_total{type="",outcome="request_error",code="GRAPHQL_PARSE_FAILED"})", "1"},
      {R"(orv_operations_total{type="query",outcome="request_error",code="persisted_query"})", "1"},
  };
  for (const auto& [series, value] : expected) {
    const auto found = samples.find(series);
    // Must be an ASSERT, as the iterator is dereferenced next; the whole scrape is printed to show
    // what was written instead.
    ASSERT_NE(found, samples.end()) << series << " in\n" << text;
    EXPECT_EQ(found->second, value) << series;
  }
  // Series that never counted are left out where their labels are open-ended.
  EXPECT_THAT(text, Not(HasSubstr(R"(transport="GET")")));
  EXPECT_THAT(text, Not(HasSubstr(R"(outcome="field_errors")")));
}

// The process collector's names, with this process's figures.
TEST(ExpositionTest, ReportsTheProcess) {
  // Nothing is counted here, as the process figures do not come from recorded events.
  Counters counters;
  const std::map<std::string, std::string> samples = Samples(Exposition(counters));
  for (const char* name : {"process_resident_memory_bytes", "process_virtual_memory_bytes",
                           "process_open_fds", "process_max_fds", "process_start_time_seconds"}) {
    ASSERT_TRUE(samples.contains(name)) << name;
    EXPECT_GT(std::stod(samples.at(name)), 0) << name;
  }
  ASSERT_TRUE(samples.contains("process_cpu_seconds_total"));
  // Zero is accepted, because a process that has just started may not have used a measurable
  // amount of CPU time.
  EXPECT_GE(std::stod(samples.at("process_cpu_seconds_total")), 0);
  // Virtual memory also counts mapped pages that are not resident, so it is the larger figure.
  EXPECT_GT(std::stod(samples.at("process_virtual_memory_bytes")),
            std::stod(samples.at("process_resident_memory_bytes")));
  const double started = std::stod(samples.at("process_start_time_seconds"));
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The start time must be in seconds since the Unix epoch: one second of slack allows for
  // rounding, and the one-hour limit would catch a figure counted from another origin, such as
  // boot.
  EXPECT_LE(started, now + 1);
  EXPECT_GT(started, now - 3600);
}

TEST(ExpositionTest, TheHandlerAnswersWithTheTextFormat) {
  Counters counters;
  counters.LimitReached(support::LimitKind::kIdleTimeout);
  const MetricsHandler handler(counters);
  server::Request request;
  ASSERT_TRUE(request.SetRequestLine("GET", "/metrics", 11));
  server::Response response;
  EXPECT_EQ(handler.Serve(request, response), nullptr);
  EXPECT_EQ(response.Status(), 200);
  EXPECT_EQ(response.Header("Content-Type"), messages::kContentType);
  // The newline closes the value, so 10 or 1.5 would not match.
  EXPECT_THAT(response.Body(), HasSubstr("orv_limits_reached_total{kind=\"idle_timeout\"} 1\n"));
}

}  // namespace
}  // namespace orv::metrics
