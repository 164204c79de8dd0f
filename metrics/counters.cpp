/*
 * Counts events in sixteen shards of atomics and adds the shards up on demand. Each recording
 * method picks the calling thread's shard through Local, turns its arguments into array indices
 * and makes relaxed additions. Read sums the shards into one Snapshot without stopping the
 * recording threads, so its totals need not belong to one instant.
 */
#include "metrics/counters.h"

#include <algorithm>
#include <atomic>

namespace orv::metrics {
namespace {

// A shard holds some 25 KiB, mostly the status table. Threads beyond the
// 16th share shards, which stays correct, only less quiet.
constexpr std::size_t kShards = 16;
constexpr std::size_t kCacheLine = 64;
constexpr auto kRelaxed = std::memory_order_relaxed;

template <typename T, std::size_t N>
using Atomics = std::array<std::atomic<T>, N>;

// The bucket bounds in nanoseconds, compared without converting each duration.
constexpr std::array<std::int64_t, kDurationBounds.size()> kBoundNanoseconds = [] {
  std::array<std::int64_t, kDurationBounds.size()> bounds{};
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    // Adding 0.5 rounds to the nearest nanosecond, so a product just under a whole number does not
    // lose one: 0.000025 gives 25000.
    bounds[i] = static_cast<std::int64_t>(kDurationBounds[i] * 1e9 + 0.5);
  }
  return bounds;
}();

// Maps 200 to 100 and 599 to 499. A status below 100 goes to slot 0 and one above 599 to slot 499,
// so the index always fits the table.
std::size_t StatusIndex(int status) {
  return static_cast<std::size_t>(std::clamp(status, kFirstStatus, kFirstStatus + 499) -
                                  kFirstStatus);
}

std::size_t Index(auto value) {
  return static_cast<std::size_t>(value);
}

}  // namespace

// The alignment also rounds the size up to a multiple of 64 bytes, so neighbouring shards never
// share a 64-byte line.
struct alignas(kCacheLine) Counters::Shard {
  std::array<Atomics<std::uint64_t, kStatuses>, support::kRequestTransports> requests{};
  // Signed, because a single shard may go below zero: a connection opened on one thread and closed
  // on another can leave 1 and -1 in two shards, which sum to 0.
  std::atomic<std::int64_t> http_connections{0};
  Atomics<std::int64_t, support::kWebSocketProtocols> websocket_connections{};
  Atomics<std::int64_t, support::kWebSocketProtocols> websocket_operations{};
  Atomics<std::uint64_t, support::kLimitKinds> limits{};
  std::array<Atomics<std::uint64_t, support::kCacheEvents>, support::kCacheKinds> caches{};
  struct Histogram {
    Atomics<std::uint64_t, kDurationBuckets> buckets{};
    std::atomic<std::uint64_t> sum_nanoseconds{0};
  };
  std::array<Histogram, support::kOperationPhases> phases{};
  std::array<Atomics<std::uint64_t, support::kOperationOutcomes>, support::kOperationTypes>
      operations{};
};

Counters::Counters() : shards_(std::make_unique<Shard[]>(kShards)) {}

// Defined here, where Shard is complete, since destroying the array needs the full type.
Counters::~Counters() = default;

// A thread draws its number on its first count and keeps it for every Counters object, as the
// number belongs to the function, not the instance. The 17th thread draws 16 and shares shard 0.
Counters::Shard& Counters::Local() noexcept {
  static std::atomic<std::size_t> next_shard{0};
  thread_local const std::size_t shard = next_shard.fetch_add(1, kRelaxed) % kShards;
  return shards_[shard];
}

void Counters::Request(support::RequestTransport transport, int status) noexcept {
  Local().requests[Index(transport)][StatusIndex(status)].fetch_add(1, kRelaxed);
}

void Counters::HttpConnections(int delta) noexcept {
  Local().http_connections.fetch_add(delta, kRelaxed);
}

void Counters::WebSocketConnections(support::WebSocketProtocol protocol, int delta) noexcept {
  Local().websocket_connections[Index(protocol)].fetch_add(delta, kRelaxed);
}

void Counters::WebSocketOperations(support::WebSocketProtocol protocol, int delta) noexcept {
  Local().websocket_operations[Index(protocol)].fetch_add(delta, kRelaxed);
}

void Counters::LimitReached(support::LimitKind kind) noexcept {
  Local().limits[Index(kind)].fetch_add(1, kRelaxed);
}

void Counters::Cache(support::CacheKind cache, support::CacheEvent event) noexcept {
  Local().caches[Index(cache)][Index(event)].fetch_add(1, kRelaxed);
}

// A duration of 10,000 ns equals the first bound and goes to bucket 0, 10,001 ns to bucket 1, and
// anything over 10 s to index 19. Negative durations count as zero, so the unsigned sum never
// receives a huge wrapped value.
void Counters::Phase(support::OperationPhase phase, std::chrono::nanoseconds duration) noexcept {
  const std::int64_t nanoseconds = std::max<std::int64_t>(duration.count(), 0);
  // The first bound the duration does not exceed; past the last, +Inf.
  const std::size_t bucket = static_cast<std::size_t>(
      std::lower_bound(kBoundNanoseconds.begin(), kBoundNanoseconds.end(), nanoseconds) -
      kBoundNanoseconds.begin());
  Shard::Histogram& histogram = Local().phases[Index(phase)];
  histogram.buckets[bucket].fetch_add(1, kRelaxed);
  histogram.sum_nanoseconds.fetch_add(static_cast<std::uint64_t>(nanoseconds), kRelaxed);
}

void Counters::Operation(support::OperationType type, support::OperationOutcome outcome) noexcept {
  Local().operations[Index(type)][Index(outcome)].fetch_add(1, kRelaxed);
}

std::unique_ptr<Snapshot> Counters::Read() const {
  auto snapshot = std::make_unique<Snapshot>();
  // Adds onto what earlier shards left in `sum`, which therefore must start at zero and be at
  // least as long as `counts`.
  const auto add = [](auto& sum, const auto& counts) {
    for (std::size_t i = 0; i < counts.size(); ++i) sum[i] += counts[i].load(kRelaxed);
  };
  for (std::size_t s = 0; s < kShards; ++s) {
    const Shard& shard = shards_[s];
    for (std::size_t t = 0; t < support::kRequestTransports; ++t) {
      add(snapshot->requests[t], shard.requests[t]);
    }
    snapshot->http_connections += shard.http_connections.load(kRelaxed);
    add(snapshot->websocket_connections, shard.websocket_connections);
    add(snapshot->websocket_operations, shard.websocket_operations);
    add(snapshot->limits, shard.limits);
    for (std::size_t c = 0; c < support::kCacheKinds; ++c) {
      add(snapshot->caches[c], shard.caches[c]);
    }
    for (std::size_t p = 0; p < support::kOperationPhases; ++p) {
      add(snapshot->phases[p].buckets, shard.phases[p].buckets);
      snapshot->phases[p].sum_nanoseconds += shard.phases[p].sum_nanoseconds.load(kRelaxed);
    }
    for (std::size_t t = 0; t < support::kOperationTypes; ++t) {
      add(snapshot->operations[t], shard.operations[t]);
    }
  }
  return snapshot;
}

}  // namespace orv::metrics
