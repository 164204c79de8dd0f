/*
 * Turns access records into JSON lines and passes them from the calling threads to one writer
 * thread. Write formats its line before it takes the lock, then queues it and wakes Drain, which
 * takes the whole queue at once and writes it as one text. The mutex guards the queue, the drop
 * count and the stop flag, which both sides share.
 */
#include "support/access_log.h"

#include <ctime>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "support/fd_write.h"
#include "support/json_writer.h"

namespace orv::support {
namespace {

void AppendTime(std::string& out, std::chrono::system_clock::time_point time) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(since_epoch.count() / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  fmt::format_to(std::back_inserter(out), "\"{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z\"",
                 utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                 utc.tm_sec, since_epoch.count() % 1000);
}

void AppendTextOrNull(std::string& out, std::string_view text) {
  if (text.empty()) {
    out.append("null");
  } else {
    AppendJsonString(out, text);
  }
}

}  // namespace

std::string AccessLine(const AccessRecord& record) {
  std::string line;
  line.reserve(256);
  line.append("{\"time\":");
  AppendTime(line, record.time);
  line.append(",\"remote\":");
  AppendJsonString(line, record.remote_address);
  line.append(",\"method\":");
  AppendJsonString(line, record.method);
  line.append(",\"path\":");
  AppendJsonString(line, record.path);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(record.duration).count();
  // Whole milliseconds, then the remainder padded to three digits: 12045 microseconds give 12.045,
  // which without the padding would read 12.45.
  fmt::format_to(std::back_inserter(line), ",\"status\":{},\"bytes\":{},\"duration_ms\":{}.{:03}",
                 record.status, record.bytes, micros / 1000, micros % 1000);
  line.append(",\"transport\":");
  AppendTextOrNull(line, record.transport);
  line.append(",\"operation_name\":");
  AppendTextOrNull(line, record.operation_name);
  line.append(",\"operation_type\":");
  AppendTextOrNull(line, record.operation_type);
  fmt::format_to(std::back_inserter(line), ",\"errors\":{}", record.errors);
  if (!record.traceparent.empty()) {
    line.append(",\"traceparent\":");
    AppendJsonString(line, record.traceparent);
  }
  line.append("}\n");
  return line;
}

// The writer thread is the last member, so everything Drain uses is already built when it starts.
AccessLog::AccessLog(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity), writer_([this] { Drain(); }) {}

AccessLog::~AccessLog() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void AccessLog::Write(const AccessRecord& record) {
  std::string line = AccessLine(record);
  {
    const std::lock_guard lock(mutex_);
    if (queue_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void AccessLog::Drain() {
  std::vector<std::string> batch;
  std::string text;
  for (;;) {
    std::uint64_t dropped = 0;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Swapping keeps the lock short and hands the emptied batch back as the next queue, so both
      // vectors keep their capacity.
      batch.swap(queue_);
      std::swap(dropped, dropped_);
      stopping = stopping_;
    }
    text.clear();
    for (const std::string& line : batch) text.append(line);
    if (dropped != 0) fmt::format_to(std::back_inserter(text), "{{\"dropped\":{}}}\n", dropped);
    batch.clear();
    // Written after the lock is released, so a slow descriptor holds up only this thread; callers
    // meanwhile go on filling the queue.
    if (!text.empty()) WriteFully(fd_, text);
    // The flag was read under the same lock as the swap, so the batch just written held everything
    // queued before the stop.
    if (stopping) return;
  }
}

}  // namespace orv::support
