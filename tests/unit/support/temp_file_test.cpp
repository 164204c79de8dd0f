/*
 * Exercises TempFile and its readers on the real file system. The fixture points TMPDIR at a fresh
 * directory for each test, so listing that directory shows exactly which files exist, and its
 * TearDown fails a test that leaves one behind. The tests follow a file through writing, closing,
 * reopening, moving and removal, including by an exception. MemoryReader is tested apart, without
 * the fixture.
 */
#include "support/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/content_reader.h"

namespace orv::support {
namespace {

// A directory that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Reads on from the reader's current position. The small step forces several calls: 11 bytes at 3
// a time need at least four.
std::string ReadAll(ContentReader& reader, std::size_t step = 3) {
  std::string bytes;
  std::vector<char> buffer(step);
  std::error_code error;
  while (std::size_t count = reader.Read(buffer, error)) bytes.append(buffer.data(), count);
  // A count of 0 ends the loop both at the end and on failure; only the error tells them apart.
  EXPECT_FALSE(error) << error.message();
  return bytes;
}

// Points TMPDIR at a fresh directory and checks that nothing is left in it.
class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
    // afterwards.
    std::string pattern = "/tmp/orv-temp-file-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", directory_.c_str(), 1);
  }
  // Runs after the test body has returned, when its local TempFile objects are already destroyed.
  // The check comes before the cleanup, which would hide leftovers; rmdir then needs an empty
  // directory.
  void TearDown() override {
    EXPECT_EQ(Entries(directory_), std::vector<std::string>{}) << "left behind";
    for (const std::string& name : Entries(directory_)) ::unlink((directory_ + "/" + name).c_str());
    ::rmdir(directory_.c_str());
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  std::string directory_;
  // Empty when TMPDIR was not set, which TearDown must restore differently from a variable set to
  // empty text. Holds a copy, since setenv may invalidate the pointer from getenv.
  std::optional<std::string> old_tmpdir_;
};

TEST_F(TempFileTest, WritesReopensAndRemoves) {
  std::error_code error;
  // Declared outside the block so that it outlives the file's owner.
  FileReader survivor;
  {
    TempFile file = TempFile::Create(error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(file.IsValid());
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(file.Path().rfind(directory_ + "/" + std::string(TempFile::kPrefix), 0), 0u)
        << file.Path();
    struct stat status {};
    ASSERT_EQ(::stat(file.Path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Write and Close return an error, so false means success.
    EXPECT_FALSE(file.Write("hello "));
    EXPECT_FALSE(file.Write("world"));
    EXPECT_EQ(file.Size(), 11u);
    EXPECT_FALSE(file.Close());
    EXPECT_TRUE(file.Write("more"));  // closed for writing

    // Each reader has its own position.
    FileReader first = file.OpenReader(error);
    ASSERT_FALSE(error) << error.message();
    survivor = file.OpenReader(error);
    ASSERT_FALSE(error) << error.message();
    char head[5];
    ASSERT_EQ(first.Read(head, error), 5u);
    EXPECT_EQ(ReadAll(survivor, 4), "hello world");
    EXPECT_EQ(ReadAll(first), " world");
    // The earlier reader is at its end; a new one starts again at the first byte.
    survivor = file.OpenReader(error);
    ASSERT_FALSE(error);
  }
  // The name is gone with its owner; a reader still open reads on.
  EXPECT_EQ(Entries(directory_), std::vector<std::string>{});
  EXPECT_EQ(ReadAll(survivor), "hello world");
}

TEST_F(TempFileTest, RemovedWhenAnExceptionUnwinds) {
  std::error_code error;
  EXPECT_THROW(
      {
        std::vector<TempFile> files;
        for (int i = 0; i < 3; ++i) {
          // Growing the vector moves the files already in it. If a moved-from object removed its
          // file, fewer than three entries would be counted below.
          files.push_back(TempFile::Create(error));
          ASSERT_FALSE(error);
          files.back().Write("partial");
        }
        EXPECT_EQ(Entries(directory_).size(), 3u);
        throw std::runtime_error("request abandoned");
      },
      std::runtime_error);
}

TEST_F(TempFileTest, OwnershipMovesAndReplacedOwnersRemoveTheirFile) {
  std::error_code error;
  TempFile first = TempFile::Create(error);
  TempFile second = TempFile::Create(error);
  ASSERT_FALSE(error);
  EXPECT_NE(first.Path(), second.Path());
  // Copied before the move, because the path is needed after its first owner has given it up.
  const std::string first_path = first.Path();
  TempFile moved = std::move(first);
  EXPECT_FALSE(first.IsValid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.Path(), first_path);
  moved = std::move(second);  // removes the first file
  EXPECT_EQ(::access(first_path.c_str(), F_OK), -1);
  EXPECT_EQ(Entries(directory_).size(), 1u);
}

TEST_F(TempFileTest, ReportsFailuresWithoutLeavingFiles) {
  std::error_code error;
  TempFile nowhere = TempFile::Create(directory_ + "/missing", TempFile::kPrefix, error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(nowhere.IsValid());

  // A name that no longer leads to the file that was made is not reopened.
  TempFile file = TempFile::Create(error);
  ASSERT_FALSE(error);
  file.Write("secret");
  ASSERT_EQ(::unlink(file.Path().c_str()), 0);
  // Opening goes through the path, so removing the name is enough to make it fail although the
  // file object is still valid.
  file.OpenReader(error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  const int impostor = ::open(file.Path().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  ASSERT_GE(impostor, 0);
  ::close(impostor);
  // The name exists again but leads to a different file, and that must be refused with the same
  // error. The test does not remove this second file itself, so TearDown's check also relies on
  // the destructor of file to unlink the name.
  FileReader reader = file.OpenReader(error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(TempFileTest, DirectoryComesFromTmpdir) {
  EXPECT_EQ(TemporaryDirectory(), directory_);
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset.
  EXPECT_EQ(TemporaryDirectory(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(TemporaryDirectory(), "/tmp");
}

TEST(MemoryReaderTest, ReadersShareBytesButNotPositions) {
  auto bytes = std::make_shared<const std::string>("0123456789");
  MemoryReader first(bytes);
  MemoryReader second(bytes);
  char head[4];
  std::error_code error;
  EXPECT_EQ(first.Read(head, error), 4u);
  EXPECT_EQ(ReadAll(second), "0123456789");
  EXPECT_EQ(ReadAll(first), "456789");
}

}  // namespace
}  // namespace orv::support
