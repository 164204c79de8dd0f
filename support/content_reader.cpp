/*
 * Serves a shared string in successive slices; a null pointer reads as an empty source.
 */
#include "support/content_reader.h"

#include <algorithm>
#include <utility>

namespace orv::support {

MemoryReader::MemoryReader(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

std::size_t MemoryReader::Read(std::span<char> buffer, std::error_code& error) {
  error.clear();
  if (!bytes_) return 0;
  // offset_ never passes size(), so this subtraction cannot wrap.
  const std::size_t count = std::min(buffer.size(), bytes_->size() - offset_);
  std::copy_n(bytes_->data() + offset_, count, buffer.data());
  offset_ += count;
  return count;
}

}  // namespace orv::support
