/*
 * Checks `files().list` and `files().list_examined` against a real temporary folder. The fixture
 * fills it afresh before each test, and the tests only read it. One test checks names and kinds,
 * another compares examined entries with a separate `info` call on each path, and the last checks
 * the error both listings give for a missing folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "norle/platform/files.h"
#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;

// A folder of every kind of entry, with more names than one read of the
// listing takes.
class FolderListingTest : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder() / "plain.txt") << "plain";
    fs::create_directory(folder() / "sub");
    // A relative link target resolves from the link's own folder, so both links reach entries made
    // above.
    fs::create_symlink("plain.txt", folder() / "to-file");
    fs::create_symlink("sub", folder() / "to-folder");
    for (int i = 0; i < 700; ++i) {
      // File i holds i bytes, sizes 0 to 699, so an info paired with another numbered file's name
      // shows as a size mismatch.
      std::ofstream(folder() / ("file-with-a-long-name-to-fill-the-listing-" + std::to_string(i)))
          << std::string(static_cast<std::size_t>(i), 'x');
    }
  }
  fs::path folder() const { return dir_.path(); }

 private:
  test_support::TempDir dir_{"folder-listing"};
};

TEST_F(FolderListingTest, ListsEveryEntryOnceWithItsKind) {
  std::vector<FolderEntry> listed = files().list(folder()).value();
  // 700 numbered files, plain.txt, sub and the two links.
  ASSERT_EQ(listed.size(), 704u);
  // The listing comes in the system's order, and adjacent_find sees only neighbouring duplicates.
  std::sort(listed.begin(), listed.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  EXPECT_TRUE(std::adjacent_find(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
                return a.name == b.name;
              }) == listed.end());
  for (const FolderEntry& entry : listed) {
    const FileKind expected = entry.name == "sub"             ? FileKind::Folder
                              : entry.name.starts_with("to-") ? FileKind::Link
                                                              : FileKind::Regular;
    EXPECT_EQ(entry.kind, expected) << entry.name;
  }
}

TEST_F(FolderListingTest, ExaminesEachEntryButFoldersAsItsOwnInfoWould) {
  const std::vector<ExaminedEntry> examined = files().list_examined(folder()).value();
  ASSERT_EQ(examined.size(), 704u);
  for (const ExaminedEntry& entry : examined) {
    // A folder's examined info holds its kind alone, so the other fields cannot be compared.
    if (entry.name == "sub") {
      EXPECT_EQ(entry.info.kind, FileKind::Folder);
      continue;
    }
    // NoFollow, since list_examined describes a link itself, not its target.
    const FileInfo own = files().info(folder() / entry.name, Links::NoFollow).value();
    EXPECT_EQ(entry.info.kind, own.kind) << entry.name;
    EXPECT_EQ(entry.info.size, own.size) << entry.name;
    EXPECT_EQ(entry.info.inode, own.inode) << entry.name;
    EXPECT_EQ(entry.info.device, own.device) << entry.name;
    EXPECT_EQ(entry.info.modified_seconds, own.modified_seconds) << entry.name;
    EXPECT_EQ(entry.info.modified_nanos, own.modified_nanos) << entry.name;
    EXPECT_EQ(entry.info.changed_nanos, own.changed_nanos) << entry.name;
  }
}

TEST_F(FolderListingTest, AMissingFolderFailsAsListing) {
  const fs::path missing = folder() / "missing";
  for (const base::Error& error :
       {files().list(missing).error(), files().list_examined(missing).error()}) {
    EXPECT_EQ(error.to_string(),
              "listing " + missing.string() + ": No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace norle::platform
