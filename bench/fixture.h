#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// The text of a file of the source tree, such as a checked-in query.
inline std::string ReadFixture(const char* relative) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) {
    throw std::runtime_error(std::string("cannot read ") + relative);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The resolver writes its debug dump to standard output on every lookup; that
// write is part of the cost measured, but its text must not mix with the
// figures, so standard output goes to /dev/null while this lives.
class StdoutToNull {
 public:
  StdoutToNull() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      close(null_fd);
    }
  }
  ~StdoutToNull() {
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  StdoutToNull(const StdoutToNull&) = delete;
  StdoutToNull& operator=(const StdoutToNull&) = delete;

 private:
  int saved_;
};
