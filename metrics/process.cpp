#include "metrics/process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

namespace orv::metrics {
namespace {

// The system's boot time in seconds since the epoch (the "btime" line of
// /proc/stat), which process start times count from.
std::optional<double> BootTime() {
  std::ifstream stat("/proc/stat");
  std::string key;
  while (stat >> key) {
    if (key == "btime") {
      double seconds = 0;
      if (stat >> seconds) return seconds;
      return std::nullopt;
    }
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessStats> ReadProcessStats() {
  std::ifstream file("/proc/self/stat");
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces: the fields count from
  // after its closing one, starting with field 3 (the state).
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  fields >> state;
  // Fields 4 to 13 are not needed; 14 and 15 are utime and stime, 22 the
  // start time (in clock ticks since boot), 23 vsize (bytes), 24 rss (pages).
  std::string skipped;
  for (int field = 4; field <= 13; ++field) fields >> skipped;
  unsigned long long user_ticks = 0;
  unsigned long long system_ticks = 0;
  fields >> user_ticks >> system_ticks;
  for (int field = 16; field <= 21; ++field) fields >> skipped;
  unsigned long long start_ticks = 0;
  unsigned long long virtual_bytes = 0;
  unsigned long long resident_pages = 0;
  fields >> start_ticks >> virtual_bytes >> resident_pages;
  if (!fields) return std::nullopt;

  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  ProcessStats stats;
  stats.cpu_seconds = static_cast<double>(user_ticks + system_ticks) / ticks;
  stats.virtual_bytes = virtual_bytes;
  stats.resident_bytes = resident_pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  if (const std::optional<double> boot = BootTime()) {
    stats.start_time_seconds = *boot + static_cast<double>(start_ticks) / ticks;
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", ec), end; !ec && entry != end;
       entry.increment(ec)) {
    ++stats.open_fds;
  }
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0) stats.max_fds = limit.rlim_cur;
  return stats;
}

}  // namespace orv::metrics
