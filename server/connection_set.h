#pragma once

// The set of a server's open connections; used by the server's own sources only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>

#include "support/metrics.h"

namespace orv::server {

// Every open connection, for a graceful shutdown. A connection is in the set
// from its start to its end; the set reaches it only through its executor, on
// which it also leaves, so a connection that has left is never reached.
class ConnectionSet {
 public:
  class Member {
   public:
    // The server is draining: an idle connection closes now, a busy one
    // after its answer. On the member's executor.
    virtual void Drain() = 0;

   protected:
    ~Member() = default;
  };

  // From this size on, a set that shrinks to half of it is worth telling:
  // the memory of that many closed connections is free.
  static constexpr std::size_t kShrinkPeak = 256;

  std::uint64_t Add(Member& member, const boost::asio::any_io_executor& executor);
  void Remove(std::uint64_t id);

  // `on_shrunk` runs (on the thread of a Remove, outside the lock) whenever
  // the set has fallen to half of the largest size it had since the last run
  // (or since the start), that size being at least kShrinkPeak; once it has
  // run, it goes on at every halving down to empty, so that the memory of the
  // last few hundred to close is told too. Set before the first Add; Abandon
  // drops it.
  void OnShrunk(std::function<void()> on_shrunk);

  // What counts the connections and their requests; null (the default)
  // counts nothing. Set before the first Add.
  void SetMetrics(support::MetricsSink* metrics) { metrics_ = metrics; }
  support::MetricsSink* Metrics() const { return metrics_; }

  // Any thread: every member is told to drain, and `on_empty` runs (on the
  // thread of the last Remove, or at once) when none is left. Only the first
  // call does so and returns true.
  bool Drain(std::function<void()> on_empty);
  bool Draining() const { return draining_.load(std::memory_order_acquire); }
  // Gives up waiting: neither `on_empty` nor `on_shrunk` runs any more.
  // Returns how many are still open.
  std::size_t Abandon();

 private:
  struct Entry {
    Member* member;
    boost::asio::any_io_executor executor;
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> members_;
  std::uint64_t next_id_ = 0;
  std::size_t peak_ = 0;
  bool shrinking_ = false;  // told since the set was last empty
  std::function<void()> on_shrunk_;
  std::atomic<bool> draining_{false};
  std::function<void()> on_empty_;
  support::MetricsSink* metrics_ = nullptr;
};

}  // namespace orv::server
