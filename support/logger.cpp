#include "support/logger.h"

#include <unistd.h>

#include <ctime>

#include "support/fd_write.h"

namespace orv::support {

void Logger::Print(std::string_view message) {
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);

  std::string line =
      fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');

  // One write per line keeps lines whole on pipes; the lock keeps them whole
  // when a line is longer than the pipe's atomic write size.
  const std::lock_guard lock(mutex_);
  WriteFully(fd_, line);  // a line that cannot be written is dropped, never fatal
}

Logger& ProcessLogger() {
  static Logger logger(STDERR_FILENO);
  return logger;
}

}  // namespace orv::support
