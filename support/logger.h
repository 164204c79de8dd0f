#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orv::support {

// A line logger: every message becomes "YYYY/MM/DD HH:MM:SS message\n" in local
// time, written with one write(2) so that lines of concurrent writers never mix.
// A message that already ends in a line feed gets no second one.
class Logger {
 public:
  explicit Logger(int fd) : fd_(fd) {}

  void Print(std::string_view message);

 private:
  int fd_;
  std::mutex mutex_;
};

// The process logger, on standard error.
Logger& ProcessLogger();

inline void Log(std::string_view message) {
  ProcessLogger().Print(message);
}

template <typename... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace orv::support
