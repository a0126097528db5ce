/*
 * Checks that FaultyFiles can fail one chosen file step and can simulate a crash that drops
 * unflushed changes. Each test works in its own temporary folder and installs the fake with
 * FilesOverride, so that calls through files() reach it. The crash tests change files, call
 * crash() and then compare what is left. They treat a file's content and its entry in the folder
 * as separate things, each needing its own flush.
 */
#include "norle/test_support/faulty_files.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "norle/platform/atomic_file.h"
#include "norle/platform/read_file.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;
using test_support::FaultyFiles;
using Step = FaultyFiles::Step;

std::optional<std::string> text_of(const fs::path& path) {
  return read_file_if_exists(path).value();
}

// The flush covers the file's content. The entry of a newly created file needs sync_folder on its
// folder as well.
base::Status append_to(const fs::path& path, std::string_view bytes, bool flush) {
  std::unique_ptr<File> file = NORLE_TRY(files().open(path, OpenFor::Append));
  NORLE_TRY(file->write(bytes));
  if (flush) NORLE_TRY(file->sync());
  return file->close();
}

// Each case fails one step of the same sequence. Step::Any with 5 counts open, write, flush, open,
// write and so hits the second write; closing is not counted, or the fifth step would be the
// second open.
TEST(FaultyFilesTest, ThePlannedStepFailsOnceWithItsErrnoAndChangesNothing) {
  const struct {
    Step kind;
    int n;
    std::string expected;  // the error, <dir> for the folder
  } cases[] = {
      {Step::Write, 2, "writing <dir>/log: No space left on device (os error 28)"},
      {Step::Sync, 1, "writing <dir>/log: Input/output error (os error 5)"},
      {Step::Rename, 1, "renaming <dir>/log to <dir>/moved: No space left on device (os error 28)"},
      {Step::Open, 2, "opening <dir>/log: No space left on device (os error 28)"},
      {Step::Any, 5, "writing <dir>/log: Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir("faulty");
    FaultyFiles faulty;
    const FilesOverride scope(faulty);
    const fs::path log = dir.path() / "log";
    // The errno chosen here has to match the table's text: EIO is error 5 and ENOSPC is error 28.
    faulty.fail_at(c.kind, c.n, c.kind == Step::Sync || c.kind == Step::Any ? EIO : ENOSPC);
    // Open, write, flush, open, write, flush, rename.
    base::Status done = append_to(log, "one\n", true);
    if (done.ok()) done = append_to(log, "two\n", true);
    if (done.ok()) done = files().rename(log, dir.path() / "moved");
    ASSERT_FALSE(done.ok());
    std::string expected = c.expected;
    // Loops because the rename message holds the folder twice; 5 is the length of "<dir>".
    for (std::size_t at; (at = expected.find("<dir>")) != std::string::npos;) {
      expected.replace(at, 5, dir.path().string());
    }
    EXPECT_EQ(done.error().to_string(), expected);
    EXPECT_TRUE(faulty.fault_happened());
    // Nothing of the failed write reached the file; the next step succeeds.
    const std::string before = text_of(log).value();
    // Only the rename case gets as far as both lines. In the others the failure comes before "two"
    // is written, which leaves "one".
    EXPECT_TRUE(before == "one\n" || before == "one\ntwo\n") << before;
    EXPECT_TRUE(append_to(log, "three\n", true).ok());
    EXPECT_EQ(text_of(log), before + "three\n");
  }
}

TEST(FaultyFilesTest, ACrashLosesWhatWasNotFlushed) {
  const struct {
    const char* name;
    std::function<void(const fs::path& dir)> change;
    std::optional<std::string> kept;  // the content of <dir>/file after the crash
  } cases[] = {
      {"appended, not flushed",
       [](const fs::path& dir) { ASSERT_TRUE(append_to(dir / "file", "new", false).ok()); }, "old"},
      {"appended and flushed",
       [](const fs::path& dir) { ASSERT_TRUE(append_to(dir / "file", "new", true).ok()); },
       "oldnew"},
      {"replaced atomically",
       [](const fs::path& dir) { ASSERT_TRUE(write_file_atomic(dir / "file", "new").ok()); },
       "new"},
      {"replaced, the folder not flushed",
       [](const fs::path& dir) {
         AtomicWriteOptions unflushed;
         // Without the flush the new content may be visible before the crash, yet the old file is
         // what comes back.
         unflushed.flush = false;
         ASSERT_TRUE(write_file_atomic(dir / "file", "new", unflushed).ok());
       },
       "old"},
      {"renamed over, the folder not flushed",
       [](const fs::path& dir) {
         // The content of "other" and its folder entry are both flushed before the rename, so the
         // rename is the one change the crash can undo.
         ASSERT_TRUE(append_to(dir / "other", "new", true).ok());
         ASSERT_TRUE(files().sync_folder(dir).ok());
         ASSERT_TRUE(files().rename(dir / "other", dir / "file").ok());
       },
       "old"},
      {"removed, the folder not flushed",
       [](const fs::path& dir) { ASSERT_TRUE(files().remove(dir / "file").value()); }, "old"},
      {"removed, the folder flushed",
       [](const fs::path& dir) {
         ASSERT_TRUE(files().remove(dir / "file").value());
         ASSERT_TRUE(files().sync_folder(dir).ok());
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // An ASSERT inside a change lambda returns from that lambda alone, so the crash and the
    // comparison still run; the trace tells which case failed.
    SCOPED_TRACE(c.name);
    test_support::TempDir dir("faulty");
    // Written before the fake exists, so "old" counts as already on disk and survives the crash.
    test_support::write_text(dir.path() / "file", "old");
    FaultyFiles faulty;
    const FilesOverride scope(faulty);
    c.change(dir.path());
    faulty.crash();
    EXPECT_EQ(text_of(dir.path() / "file"), c.kept);
  }
}

TEST(FaultyFilesTest, ANewFileLastsOnlyOnceItsFolderIsFlushed) {
  test_support::TempDir dir("faulty");
  FaultyFiles faulty;
  const FilesOverride scope(faulty);
  ASSERT_TRUE(append_to(dir.path() / "a", "a", true).ok());
  faulty.crash();
  // The content was flushed but the folder was not, so the whole file is gone, not just emptied.
  EXPECT_EQ(text_of(dir.path() / "a"), std::nullopt);

  ASSERT_TRUE(append_to(dir.path() / "a", "a", true).ok());
  ASSERT_TRUE(files().sync_folder(dir.path()).ok());
  // The entry and the first "a" are flushed by now, so the crash takes back the "b" alone.
  ASSERT_TRUE(append_to(dir.path() / "a", "b", false).ok());
  faulty.crash();
  EXPECT_EQ(text_of(dir.path() / "a"), "a");
}

TEST(FaultyFilesTest, ANewFolderLastsWithAllItHoldsOnlyOnceItsParentIsFlushed) {
  test_support::TempDir dir("faulty");
  FaultyFiles faulty;
  const FilesOverride scope(faulty);
  const fs::path deep = dir.path() / "a" / "b";
  // Flushes the file and its entry in the innermost folder, but not the entries of the folders
  // above. Those decide whether anything survives.
  const auto write_deep = [&] {
    ASSERT_TRUE(append_to(deep / "file", "kept", true).ok());
    ASSERT_TRUE(files().sync_folder(deep).ok());
  };

  const std::vector<fs::path> made = files().create_folders(deep).value();
  // The result lists just the folders that were made, outer before inner.
  EXPECT_EQ(made, (std::vector<fs::path>{dir.path() / "a", deep}));
  write_deep();
  faulty.crash();
  EXPECT_FALSE(fs::exists(dir.path() / "a"));

  // Flushed into a but a not into its own parent: both go.
  ASSERT_TRUE(files().create_folders(deep).ok());
  ASSERT_TRUE(files().sync_folder(dir.path() / "a").ok());
  write_deep();
  faulty.crash();
  EXPECT_FALSE(fs::exists(dir.path() / "a"));

  // Flushing for the whole list of new folders also keeps the entry of "a" in the temporary
  // folder, which the round before lacked.
  ASSERT_TRUE(sync_new_folders(files().create_folders(deep).value()).ok());
  write_deep();
  // Nothing is missing now, so the list is empty.
  EXPECT_EQ(files().create_folders(deep).value(), std::vector<fs::path>{});
  faulty.crash();
  EXPECT_EQ(text_of(deep / "file"), "kept");
}

}  // namespace
}  // namespace norle::platform
