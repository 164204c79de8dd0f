/*
 * Tests Counters by recording events and checking the snapshot that Read returns afterwards. One
 * test records from many threads to show that no count is lost; the others record from one thread
 * to show which series or duration bucket an event reaches, including values outside the accepted
 * range.
 */
#include "metrics/counters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace orv::metrics {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;
using support::RequestTransport;

// Index of a status in a row of requests: 100 is at 0, so 200 is at 100. A status below the first
// would wrap to a huge index, so pass only statuses in range.
std::size_t At(int status) {
  return static_cast<std::size_t>(status - kFirstStatus);
}

// More threads than shards, so that some share one: every count arrives.
TEST(CountersTest, CountsFromManyThreadsAddUp) {
  Counters counters;
  constexpr int kThreads = 40;
  constexpr int kEach = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counters] {
      for (int i = 0; i < kEach; ++i) {
        counters.Request(RequestTransport::kPost, 200);
        counters.HttpConnections(1);
        counters.WebSocketOperations(support::WebSocketProtocol::kGraphqlTransportWs, 1);
      }
      // Closed on another thread than opened: the gauge still nets out.
      for (int i = 0; i < kEach / 2; ++i) counters.HttpConnections(-1);
    });
  }
  // Read must wait for this: a snapshot taken while threads still count could miss events.
  for (std::thread& thread : threads) thread.join();
  counters.WebSocketOperations(support::WebSocketProtocol::kGraphqlTransportWs, -kThreads);

  // 40 threads of 1000 requests give 40,000. Each thread opens 1000 connections and closes 500,
  // which leaves 20,000. The operations reach 40,000 and then lose 40 in one step, which leaves
  // 39,960.
  const auto snapshot = counters.Read();
  EXPECT_EQ(snapshot->requests[1][At(200)], 0u);
  EXPECT_EQ(snapshot->requests[static_cast<int>(RequestTransport::kPost)][At(200)],
            std::uint64_t{kThreads} * kEach);
  EXPECT_EQ(snapshot->http_connections, kThreads * kEach / 2);
  EXPECT_EQ(snapshot->websocket_operations[1], kThreads * kEach - kThreads);
  EXPECT_EQ(snapshot->websocket_operations[0], 0);
}

TEST(CountersTest, EachEventLandsInItsOwnSeries) {
  Counters counters;
  counters.Request(RequestTransport::kOther, 404);
  counters.Request(RequestTransport::kWebSocket, 101);
  counters.Request(RequestTransport::kGet, 42);    // below the range: counts as 100
  counters.Request(RequestTransport::kGet, 1000);  // above: as 599
  counters.LimitReached(support::LimitKind::kComplexity);
  counters.LimitReached(support::LimitKind::kComplexity);
  counters.Cache(support::CacheKind::kPersistedQuery, support::CacheEvent::kEviction);
  counters.Operation(support::OperationType::kSubscription,
                     support::OperationOutcome::kFieldErrors);
  counters.WebSocketConnections(support::WebSocketProtocol::kGraphqlWs, 1);

  const auto snapshot = counters.Read();
  // The plain numbers pin the order of the enums as well: kOther is row 0, kGet 1 and kWebSocket
  // 4. Reordering an enum fails here even if the counting still works.
  EXPECT_EQ(snapshot->requests[0][At(404)], 1u);
  EXPECT_EQ(snapshot->requests[4][At(101)], 1u);
  EXPECT_EQ(snapshot->requests[1][0], 1u);
  EXPECT_EQ(snapshot->requests[1][kStatuses - 1], 1u);
  EXPECT_EQ(snapshot->limits[static_cast<int>(support::LimitKind::kComplexity)], 2u);
  EXPECT_EQ(snapshot->limits[static_cast<int>(support::LimitKind::kDepth)], 0u);
  EXPECT_EQ(snapshot->caches[1][2], 1u);
  EXPECT_EQ(snapshot->caches[0][2], 0u);
  EXPECT_EQ(snapshot->operations[3][1], 1u);
  EXPECT_EQ(snapshot->websocket_connections[0], 1);
}

// A duration equal to a bound is in that bound's bucket (Prometheus' "le");
// one past the last bound in +Inf; the sum keeps nanoseconds.
TEST(CountersTest, DurationsFallIntoTheirBuckets) {
  Counters counters;
  const auto parse = support::OperationPhase::kParse;
  counters.Phase(parse, nanoseconds(0));
  counters.Phase(parse, microseconds(10));
  counters.Phase(parse, microseconds(10) + nanoseconds(1));
  counters.Phase(parse, std::chrono::milliseconds(3));
  counters.Phase(parse, std::chrono::seconds(11));
  counters.Phase(support::OperationPhase::kExecute, nanoseconds(-5));  // clock went back: 0

  const auto snapshot = counters.Read();
  const Snapshot::Histogram& histogram = snapshot->phases[0];
  // Buckets are not cumulative here: 0 and 10 microseconds share the first, and one nanosecond
  // more lands in the second, which holds 1 and not 3.
  EXPECT_EQ(histogram.buckets[0], 2u);                     // le 0.00001
  EXPECT_EQ(histogram.buckets[1], 1u);                     // le 0.000025
  EXPECT_EQ(histogram.buckets[8], 1u);                     // le 0.005
  EXPECT_EQ(histogram.buckets[kDurationBuckets - 1], 1u);  // +Inf
  // The 10'001 shows that the sum is not rounded to microseconds.
  EXPECT_EQ(histogram.sum_nanoseconds, 10'000u + 10'001u + 3'000'000u + 11'000'000'000u);
  EXPECT_EQ(snapshot->phases[2].buckets[0], 1u);
  // The negative duration is counted as an observation but adds nothing; added as it stands to an
  // unsigned sum, -5 would wrap to a huge number.
  EXPECT_EQ(snapshot->phases[2].sum_nanoseconds, 0u);
  EXPECT_EQ(snapshot->phases[1].buckets[0], 0u);
}

}  // namespace
}  // namespace orv::metrics
