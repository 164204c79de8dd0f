#pragma once

// The metrics sink behind the admin listener's "/metrics": every count is a
// relaxed atomic in a shard of its own thread's (threads take shards in
// turn), so counting takes no lock, allocates nothing and rarely shares a
// cache line with another thread; a scrape sums the shards.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/metrics.h"

namespace orv::metrics {

// The upper bounds of the duration histograms' buckets, in seconds (from 10
// microseconds, as a small operation takes some tens of them, to 10 seconds);
// the +Inf bucket follows.
inline constexpr std::array<double, 19> kDurationBounds = {
    0.00001, 0.000025, 0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
    0.025,   0.05,     0.1,     0.25,   0.5,     1,      2.5,   5,      10};
inline constexpr std::size_t kDurationBuckets = kDurationBounds.size() + 1;

// HTTP statuses are counted from 100 to 599; others (which the server never
// writes) count as 599.
inline constexpr int kFirstStatus = 100;
inline constexpr std::size_t kStatuses = 500;

// What a scrape reads: the sums over all shards.
struct Snapshot {
  std::array<std::array<std::uint64_t, kStatuses>, support::kRequestTransports> requests{};
  std::int64_t http_connections = 0;
  std::array<std::int64_t, support::kWebSocketProtocols> websocket_connections{};
  std::array<std::int64_t, support::kWebSocketProtocols> websocket_operations{};
  std::array<std::uint64_t, support::kLimitKinds> limits{};
  std::array<std::array<std::uint64_t, support::kCacheEvents>, support::kCacheKinds> caches{};
  struct Histogram {
    // Per bucket, not cumulated.
    std::array<std::uint64_t, kDurationBuckets> buckets{};
    std::uint64_t sum_nanoseconds = 0;
  };
  std::array<Histogram, support::kOperationPhases> phases{};
  std::array<std::array<std::uint64_t, support::kOperationOutcomes>, support::kOperationTypes>
      operations{};
};

class Counters final : public support::MetricsSink {
 public:
  Counters();
  ~Counters() override;
  Counters(const Counters&) = delete;
  Counters& operator=(const Counters&) = delete;

  void Request(support::RequestTransport transport, int status) noexcept override;
  void HttpConnections(int delta) noexcept override;
  void WebSocketConnections(support::WebSocketProtocol protocol, int delta) noexcept override;
  void WebSocketOperations(support::WebSocketProtocol protocol, int delta) noexcept override;
  void LimitReached(support::LimitKind kind) noexcept override;
  void Cache(support::CacheKind cache, support::CacheEvent event) noexcept override;
  void Phase(support::OperationPhase phase, std::chrono::nanoseconds duration) noexcept override;
  void Operation(support::OperationType type, support::OperationOutcome outcome) noexcept override;

  // From any thread, while counting goes on: each count is read once, so the
  // snapshot may be a little behind the latest events, never ahead.
  std::unique_ptr<Snapshot> Read() const;

 private:
  struct Shard;
  Shard& Local() noexcept;

  std::unique_ptr<Shard[]> shards_;
};

}  // namespace orv::metrics
