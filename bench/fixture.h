#pragma once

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
