// The access log's line format and its writer: every text escaped, times and
// durations exact, lines kept whole and in order, drops counted when the
// queue is full.

#include "support/access_log.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace orv::support {
namespace {

using namespace std::chrono_literals;

TEST(AccessLog, LineFormat) {
  AccessRecord full;
  full.time =
      std::chrono::system_clock::time_point(1'767'323'045'678ms);  // 2026-01-02T03:04:05.678Z
  full.remote_address = "[::1]:51234";
  full.method = "POST";
  full.path = "/query";
  full.status = 200;
  full.bytes = 82;
  full.duration = 1'234'567ns;
  full.transport = "POST";
  full.operation_name = "Q";
  full.operation_type = "query";
  full.errors = 2;
  full.traceparent = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";

  AccessRecord hostile;
  hostile.time = std::chrono::system_clock::time_point(5ms);
  hostile.remote_address = "127.0.0.1:1";
  hostile.method = "G\"ET";
  hostile.path = std::string_view("/a\n\\b\x01\xff<\0", 9);
  hostile.status = 404;
  hostile.operation_name = "\x80";
  hostile.traceparent = "\"}\n{";

  const struct {
    const AccessRecord& record;
    std::string line;
  } cases[] = {
      {full, R"({"time":"2026-01-02T03:04:05.678Z","remote":"[::1]:51234","method":"POST",)"
             R"("path":"/query","status":200,"bytes":82,"duration_ms":1.234,"transport":"POST",)"
             R"("operation_name":"Q","operation_type":"query","errors":2,)"
             R"("traceparent":"00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01"})"
             "\n"},
      {hostile,
       R"({"time":"1970-01-01T00:00:00.005Z","remote":"127.0.0.1:1","method":"G\"ET",)"
       R"("path":"/a\n\\b\u0001\ufffd\u003c\u0000","status":404,"bytes":0,"duration_ms":0.000,)"
       R"("transport":null,"operation_name":"\ufffd","operation_type":null,"errors":0,)"
       R"("traceparent":"\"}\n{"})"
       "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(AccessLine(c.record), c.line);
}

// Reads the pipe to its end.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

TEST(AccessLog, WritesEveryLineInOrderUntilTheQueueIsFull) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  AccessRecord record;
  record.path = "/query";
  {
    AccessLog log(fds[1]);
    for (int i = 0; i < 100; ++i) {
      record.status = i;
      log.Write(record);
    }
  }  // the destructor writes what is queued
  ::close(fds[1]);
  const std::string text = ReadAll(fds[0]);
  ::close(fds[0]);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    record.status = i;
    expected += AccessLine(record);
  }
  EXPECT_EQ(text, expected);
}

TEST(AccessLog, DropsWhenTheQueueIsFullAndSaysHowMany) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  AccessRecord record;
  const std::string long_path(1 << 20, 'a');
  std::string text;
  std::thread reader;
  {
    // Nobody reads the pipe yet, so the writer is stuck on the first line,
    // which is longer than a pipe holds: at most three short lines get
    // through, the others are counted.
    AccessLog log(fds[1], 2);
    record.path = long_path;
    log.Write(record);
    record.path = "/query";
    for (int i = 0; i < 10; ++i) log.Write(record);
    reader = std::thread([&] { text = ReadAll(fds[0]); });
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  record.path = long_path;
  const std::string long_line = AccessLine(record);
  record.path = "/query";
  const std::string short_line = AccessLine(record);
  ASSERT_TRUE(text.starts_with(long_line));
  std::size_t written = 0, dropped = 0;
  for (std::size_t at = long_line.size(); at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    if (line == short_line) {
      ++written;
    } else {
      ASSERT_TRUE(line.starts_with("{\"dropped\":") && line.ends_with("}\n")) << line;
      dropped += std::stoul(line.substr(11));
    }
    at = end;
  }
  EXPECT_EQ(written + dropped, 10U);
  EXPECT_GE(dropped, 7U);
}

}  // namespace
}  // namespace orv::support
