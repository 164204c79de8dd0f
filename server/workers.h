#pragma once

// Threads for the GraphQL work of big requests. The server's io threads serve
// many connections each; a request whose work takes long would hold all of
// them up, so the server (and a WebSocket connection, for each operation)
// hands such work to these threads and goes on serving meanwhile.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace orv::server {

// What a request costs is taken from its size: parsing, validating and
// executing a document of this schema are linear in its text, and a cached
// document costs what its text does. Below this many bytes (head and body of
// an HTTP request, or one WebSocket message) the work takes well under a
// millisecond, less than moving it to another thread and back would be worth;
// the typical request (some hundred bytes) and the introspection query (about
// 2 KiB) stay far below it, and any head a browser sends fits too.
inline constexpr std::uint64_t kHeavyRequestBytes = 16 * 1024;

// The one decision where a request's work runs.
inline bool IsHeavyRequest(std::uint64_t bytes) {
  return bytes > kHeavyRequestBytes;
}

// A pool of one thread per CPU the process may run on (AvailableCpus), started
// on first use. The server owns it; destroying it drops the tasks that have
// not started and waits for those that run.
class Workers {
 public:
  Workers();
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `task` on one of the threads; any thread may call it.
  void Post(std::function<void()> task);

 private:
  struct Pool;
  std::once_flag started_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace orv::server
