#pragma once

// What Prometheus' process collector reports, read from /proc at scrape time.

#include <cstdint>
#include <optional>

namespace orv::metrics {

struct ProcessStats {
  double cpu_seconds = 0;  // user and system time
  std::uint64_t resident_bytes = 0;
  std::uint64_t virtual_bytes = 0;
  double start_time_seconds = 0;  // since the Unix epoch
  std::uint64_t open_fds = 0;
  std::uint64_t max_fds = 0;
};

// This process's figures; none when /proc cannot be read.
std::optional<ProcessStats> ReadProcessStats();

}  // namespace orv::metrics
