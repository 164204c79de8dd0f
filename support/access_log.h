#pragma once

// The access log: one JSON line per request (and per WebSocket operation) on
// a file descriptor. Callers format their line and hand it to a bounded
// queue; one writer thread of the log's own drains it, so the threads that
// serve requests never wait for the descriptor. When the queue is full the
// line is dropped and counted; the writer reports the count in a line of its
// own ({"dropped":N}) once it has room again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orv::support {

// What one line says. Views must stay valid during AccessLog::Write only.
struct AccessRecord {
  std::chrono::system_clock::time_point time;
  std::string_view remote_address;
  std::string_view method;
  std::string_view path;
  int status = 0;
  // Body bytes of the answer (for a WebSocket operation: its messages' payloads).
  std::uint64_t bytes = 0;
  std::chrono::steady_clock::duration duration{};
  // "GET", "POST", "multipart", "graphql-ws", "graphql-transport-ws"; empty
  // (written as null) for a request no GraphQL transport served.
  std::string_view transport;
  // Empty, with no type, for a request without an operation.
  std::string operation_name;
  std::string_view operation_type;
  int errors = 0;
  // The request's traceparent header; the member is left out when empty.
  std::string_view traceparent;
};

// The line for `record`, with its line feed: every text escaped as a JSON
// string (bytes that are not UTF-8 become U+FFFD), the time in RFC 3339 UTC
// with milliseconds, the duration in milliseconds with microsecond digits.
std::string AccessLine(const AccessRecord& record);

class AccessLog {
 public:
  // Writes to `fd` (not owned); at most `capacity` lines wait at a time.
  explicit AccessLog(int fd, std::size_t capacity = 8192);
  // Writes what is queued, then stops the writer.
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // From any thread; never waits for the descriptor.
  void Write(const AccessRecord& record);

 private:
  void Drain();

  const int fd_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> queue_;
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace orv::support
