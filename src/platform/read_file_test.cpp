/*
 * Runs read_file_if_exists on real entries of a temporary folder: contents from empty to 1 MiB, a
 * missing file, paths that fail and a FIFO.
 */
#include "norle/platform/read_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

using base::OsError;
using base::Result;

namespace fs = std::filesystem;

class ReadFileTest : public testing::Test {
 protected:
  // Declared before dir_, which is initialised from it.
  test_support::TempDir temp_{"read"};
  const fs::path dir_ = temp_.path();
};

TEST_F(ReadFileTest, ReadsWholeFilesAndMissingOnesAsNone) {
  const std::string big(1 << 20, 'q');
  for (const std::string& content : {std::string(), std::string("x"), big}) {
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before it is read back.
    std::ofstream(dir_ / "f", std::ios::binary) << content;
    Result<std::optional<std::string>> read = read_file_if_exists(dir_ / "f");
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, content);
  }
  Result<std::optional<std::string>> missing = read_file_if_exists(dir_ / "missing");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(ReadFileTest, OtherFailuresNameThePath) {
  std::ofstream(dir_ / "file") << "x";
  // A folder can be opened for reading and fails only at the read; a path below a plain file fails
  // at the open. Both messages must start the same way.
  const struct {
    fs::path path;
    int err;
  } cases[] = {
      {dir_, EISDIR},
      {dir_ / "file" / "below", ENOTDIR},
  };
  for (const auto& c : cases) {
    Result<std::optional<std::string>> read = read_file_if_exists(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_THAT(read.error().to_string(), testing::StartsWith("reading " + c.path.string() + ": "));
    EXPECT_EQ(read.error().find<OsError>()->code(), c.err);
  }
}

// A blocking open would wait here for a writer. Opened with O_NONBLOCK, a FIFO that has no writer
// gives end of file at the first read.
TEST_F(ReadFileTest, FifoWithoutWriterReadsEmptyWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  Result<std::optional<std::string>> read = read_file_if_exists(dir_ / "fifo");
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->value(), "");
}

}  // namespace
}  // namespace norle::platform
