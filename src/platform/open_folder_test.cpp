/*
 * Checks that an open folder examines its entries just as info of their full paths does, both for
 * the system's files and for FaultyFiles. Each outcome is turned into text, so that successes and
 * failures are compared by the same equality.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "norle/platform/files.h"
#include "norle/test_support/faulty_files.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;

// What examining gave, as text: the kind, size and inode, or the errno.
std::string described(const base::Result<FileInfo>& info) {
  // The nanoseconds of the change time are part of the text too, so two different files are
  // unlikely to look alike.
  if (!info.ok()) return "errno " + std::to_string(error_code_of(info.error()));
  return std::to_string(static_cast<int>(info->kind)) + " " + std::to_string(info->size) + " " +
         std::to_string(info->inode) + " " + std::to_string(info->changed_nanos);
}

// The system's open folder and the default one (FaultyFiles keeps it)
// examine each entry as info of its path does.
TEST(OpenFolderTest, AnEntryExaminedInItsFolderIsWhatItsPathGives) {
  const test_support::TempDir temp("norle-open-folder");
  const fs::path folder = temp.path() / "f";
  test_support::write_text(folder / "file", "12345");
  fs::create_directory(folder / "sub");
  fs::create_symlink("file", folder / "link");
  fs::create_symlink("gone", folder / "dangling");

  test_support::FaultyFiles faulty;
  for (Files* files : {&system_files(), static_cast<Files*>(&faulty)}) {
    SCOPED_TRACE(files == &system_files() ? "system" : "default");
    base::Result<std::unique_ptr<OpenFolder>> open = files->open_folder(folder);
    ASSERT_TRUE(open.ok()) << open.error().to_string();
    // Following "dangling" fails with ENOENT while examining the link itself succeeds; "missing"
    // fails both ways.
    for (const char* name : {"file", "sub", "link", "dangling", "missing"}) {
      for (const Links links : {Links::Follow, Links::NoFollow}) {
        SCOPED_TRACE(std::string(name) + (links == Links::Follow ? " followed" : " itself"));
        const base::Result<FileInfo> examined = (*open)->info(name, links);
        EXPECT_EQ(described(examined), described(system_files().info(folder / name, links)));
        // described() keeps only the errno of a failure, so the whole message, with its verb and
        // path, is compared here.
        if (!examined.ok()) {
          EXPECT_EQ(examined.error().to_string(),
                    system_files().info(folder / name, links).error().to_string());
        }
      }
    }

    const base::Result<std::unique_ptr<OpenFolder>> missing = files->open_folder(folder / "no");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(error_code_of(missing.error()), ENOENT);
    // A plain file must be refused when it is opened as a folder, not later when an entry is
    // looked up.
    const base::Result<std::unique_ptr<OpenFolder>> file = files->open_folder(folder / "file");
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(error_code_of(file.error()), ENOTDIR);
  }
}

}  // namespace
}  // namespace norle::platform
