#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "support/content_reader.h"

namespace orv::support {

// The directory for temporary files: $TMPDIR when set and not empty, else "/tmp".
std::string TemporaryDirectory();

// Reads a file through a descriptor of its own, from where it was opened on.
class FileReader final : public ContentReader {
 public:
  FileReader() = default;
  // Takes over `descriptor`.
  explicit FileReader(int descriptor) : descriptor_(descriptor) {}
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  ~FileReader() override;

  bool IsOpen() const { return descriptor_ >= 0; }
  std::size_t Read(std::span<char> buffer, std::error_code& error) override;
  std::error_code Close();

 private:
  int descriptor_ = -1;
};

// A file of this process's own in a temporary directory. It is made with a
// unique name that no other process can have made or replaced (O_EXCL, mode
// 0600), is never inherited by child processes, and is removed when its owner
// goes away, on every path out: errors, exceptions, abandoned requests.
class TempFile {
 public:
  static constexpr std::string_view kPrefix = "orv-upload-";

  // Creates an empty file named <directory>/<prefix><six random characters>,
  // open for writing. On failure returns an invalid owner and sets `error`.
  static TempFile Create(std::error_code& error);  // in TemporaryDirectory(), kPrefix
  static TempFile Create(std::string_view directory, std::string_view prefix,
                         std::error_code& error);

  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  ~TempFile();

  bool IsValid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // Appends `bytes`, retrying interrupted and short writes.
  std::error_code Write(std::string_view bytes);
  // Bytes written so far.
  std::uint64_t Size() const { return size_; }
  // Closes the writing descriptor; the file itself stays until the owner goes.
  std::error_code Close();
  // Opens the file anew for reading from its first byte. Refuses a path that
  // no longer names the file that was created.
  FileReader OpenReader(std::error_code& error) const;

 private:
  void Release() noexcept;

  std::string path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace orv::support
