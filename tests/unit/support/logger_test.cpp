#include "support/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace orv::support {
namespace {

// Everything the logger writes to a pipe.
template <typename Write>
std::string Captured(Write write) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  {
    Logger logger(fds[1]);
    write(logger);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  return out;
}

// Reads "YYYY/MM/DD HH:MM:SS " as local time; -1 when the text has another shape.
std::time_t ParseStamp(const std::string& text) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < shape.size()) return -1;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return -1;
  }
  std::tm stamp{};
  stamp.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  stamp.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  stamp.tm_mday = std::stoi(text.substr(8, 2));
  stamp.tm_hour = std::stoi(text.substr(11, 2));
  stamp.tm_min = std::stoi(text.substr(14, 2));
  stamp.tm_sec = std::stoi(text.substr(17, 2));
  stamp.tm_isdst = -1;
  return std::mktime(&stamp);
}

TEST(LoggerTest, LocalTimeThenMessageThenOneLineFeed) {
  // The logger reads the precise clock; std::time may read a coarser one that
  // lags behind it by a few milliseconds, across a second's boundary.
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const std::time_t before = now();
  const std::string out = Captured([](Logger& logger) {
    logger.Print("connect to http://localhost:8080/ for GraphQL playground");
    logger.Print("ends in a line feed\n");
    logger.Print("two\nlines");
    logger.Print("");
  });
  const std::time_t after = now();

  const std::vector<std::string> messages = {
      "connect to http://localhost:8080/ for GraphQL playground\n", "ends in a line feed\n",
      "two\nlines\n", "\n"};
  std::string rest = out;
  for (const std::string& message : messages) {
    const std::time_t logged = ParseStamp(rest);
    ASSERT_NE(logged, -1) << out;
    EXPECT_GE(logged, before);
    EXPECT_LE(logged, after);
    ASSERT_EQ(rest.substr(20, message.size()), message) << out;
    rest.erase(0, 20 + message.size());
  }
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace orv::support
