/*
 * Creates, fills, reopens and removes temporary files through POSIX descriptors. A TempFile owns a
 * path and a writing descriptor: Create makes the file and notes its device and inode, Write
 * appends, and OpenReader opens the path again and compares those numbers before handing out a
 * FileReader with a descriptor of its own. In both classes a descriptor of -1 means that none is
 * held, and in TempFile an empty path means that there is nothing to unlink.
 */
#include "support/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace orv::support {
namespace {

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// Linux releases the descriptor even when close reports EINTR; retrying could
// close a descriptor another thread has just been given.
std::error_code CloseDescriptor(int descriptor) {
  if (::close(descriptor) != 0 && errno != EINTR) return LastError();
  return {};
}

}  // namespace

std::string TemporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || *directory == '\0') return "/tmp";
  return directory;
}

FileReader::FileReader(FileReader&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  Close();
}

std::size_t FileReader::Read(std::span<char> buffer, std::error_code& error) {
  error.clear();
  if (descriptor_ < 0) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return 0;
  }
  // Only an interrupted read is tried again. A result of 0 with `error` clear means the end of the
  // file, or an empty buffer.
  for (;;) {
    const ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) {
      error = LastError();
      return 0;
    }
  }
}

std::error_code FileReader::Close() {
  if (descriptor_ < 0) return {};
  // The member becomes -1 before close runs, so a second Close or the destructor finds nothing
  // left to close.
  return CloseDescriptor(std::exchange(descriptor_, -1));
}

TempFile TempFile::Create(std::error_code& error) {
  return Create(TemporaryDirectory(), kPrefix, error);
}

TempFile TempFile::Create(std::string_view directory, std::string_view prefix,
                          std::error_code& error) {
  error.clear();
  // A slash in the prefix would put the file in another directory than the one asked for.
  if (directory.empty() || prefix.find('/') != std::string_view::npos) {
    error = std::make_error_code(std::errc::invalid_argument);
    return {};
  }
  std::string path(directory);
  if (path.back() != '/') path += '/';
  path.append(prefix).append("XXXXXX");
  // mkostemp overwrites the six X characters in place, so `path` holds the real name afterwards.
  const int descriptor = ::mkostemp(path.data(), O_CLOEXEC);
  if (descriptor < 0) {
    error = LastError();
    return {};
  }
  TempFile file;
  file.path_ = std::move(path);
  file.descriptor_ = descriptor;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    error = LastError();
    return {};  // `file` removes what was made
  }
  file.device_ = status.st_dev;
  file.inode_ = status.st_ino;
  return file;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      size_(other.size_),
      device_(other.device_),
      inode_(other.inode_) {
  // A moved-from string may still hold text; with it, the destructor of `other` would unlink the
  // file that now belongs here.
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    other.path_.clear();
    descriptor_ = std::exchange(other.descriptor_, -1);
    size_ = other.size_;
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

TempFile::~TempFile() {
  Release();
}

void TempFile::Release() noexcept {
  if (descriptor_ >= 0) CloseDescriptor(std::exchange(descriptor_, -1));
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

std::error_code TempFile::Write(std::string_view bytes) {
  if (descriptor_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  while (!bytes.empty()) {
    const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // After a short write, say 3 of 10 bytes, the loop goes on with the other 7. The size grows by
    // what was written, even when a later write fails.
    bytes.remove_prefix(static_cast<std::size_t>(count));
    size_ += static_cast<std::uint64_t>(count);
  }
  return {};
}

std::error_code TempFile::Close() {
  if (descriptor_ < 0) return {};
  return CloseDescriptor(std::exchange(descriptor_, -1));
}

FileReader TempFile::OpenReader(std::error_code& error) const {
  error.clear();
  if (path_.empty()) {
    error = std::make_error_code(std::errc::bad_file_descriptor);
    return {};
  }
  const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) {
    error = LastError();
    return {};
  }
  // The reader owns the descriptor from here on, so the early returns below close it.
  FileReader reader(descriptor);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    error = LastError();
    return {};
  }
  // Inode numbers are unique only within one device, so both must match; otherwise the path now
  // names another file.
  if (status.st_dev != device_ || status.st_ino != inode_) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  return reader;
}

}  // namespace orv::support
