#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace orv::support {

// A sequential source of bytes, such as the content of an uploaded file.
class ContentReader {
 public:
  virtual ~ContentReader() = default;
  // Reads up to buffer.size() bytes and returns how many; 0 at the end, and 0
  // with `error` set when reading fails.
  virtual std::size_t Read(std::span<char> buffer, std::error_code& error) = 0;
};

// Reads bytes held in memory. Several readers may share the same bytes, each
// with its own position.
class MemoryReader final : public ContentReader {
 public:
  explicit MemoryReader(std::shared_ptr<const std::string> bytes);
  std::size_t Read(std::span<char> buffer, std::error_code& error) override;

 private:
  std::shared_ptr<const std::string> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace orv::support
