/*
 * Checks writing, removing, looking up and collecting against a real folder tree below `root_`,
 * made anew through the fixture. Writes are judged by what is left on disk afterwards: content,
 * mode, inode, links and the number of entries, which would give away a temporary left behind.
 * Disk failures and a crash are played by a FaultyFiles put in place of the system's files for the
 * length of a scope.
 */
#include "norle/store/checkout/checkout_writes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "checkout_test_support.h"
#include "norle/store/checkout/checkout_walk.h"
#include "norle/store/objects/fs_store.h"
#include "norle/test_support/faulty_files.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using testing::CheckoutTest;

class CheckoutWritesTest : public CheckoutTest {};

TEST_F(CheckoutWritesTest, WriteMakesFoldersAndReplacesContent) {
  ASSERT_TRUE(write_checkout_file(root_, "a/b/c.txt", "first").ok());
  EXPECT_EQ(read("a/b/c.txt"), "first");
  ASSERT_TRUE(write_checkout_file(root_, "a/b/c.txt", "2").ok());
  EXPECT_EQ(read("a/b/c.txt"), "2");
  // The path is refused before its folders are made, so a refusal must not leave even an empty
  // `.git` behind.
  const base::Status refused = write_checkout_file(root_, ".git/hooks/pre-commit", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(fs::exists(root_ / ".git"));
  // A checkout without a state folder is not given one.
  EXPECT_FALSE(fs::exists(root_ / ".norle"));
}

// The temporary cannot be renamed from a state folder on another file
// system: it stands beside the file then, for that moment.
TEST_F(CheckoutWritesTest, StateFolderOnAnotherFileSystemTakesNoTemporary) {
  struct stat here;
  struct stat shm;
  // Differing `st_dev` values mean two file systems, between which a rename fails. Without such a
  // pair the test has nothing to show and is skipped.
  if (stat(root_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string elsewhere = "/dev/shm/norle-state-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so `elsewhere` has to be a string it may change.
  ASSERT_NE(mkdtemp(elsewhere.data()), nullptr);
  fs::create_directory_symlink(elsewhere, root_ / ".norle");
  const base::Status written = write_checkout_file(root_, "a/b.txt", "x");
  // Looked at before the folder is removed, and the folder is removed before the first assertion,
  // so that a failed write leaves nothing in /dev/shm.
  const bool temporaries_left = !fs::is_empty(elsewhere);
  fs::remove_all(elsewhere);
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(read("a/b.txt"), "x");
  EXPECT_EQ(relative(walk_checkout(root_).files), std::vector<std::string>{"a/b.txt"});
  // One entry, `b.txt`: the temporary that stood beside it is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "a"), fs::directory_iterator()), 1);
  EXPECT_FALSE(temporaries_left);
}

TEST_F(CheckoutWritesTest, WriteReplacesTheFileWholeKeepingItsModeAndLinks) {
  write("tool.sh", "#!/bin/sh\n");
  ASSERT_EQ(chmod((root_ / "tool.sh").c_str(), 0755), 0);
  struct stat st;
  ASSERT_EQ(stat((root_ / "tool.sh").c_str(), &st), 0);
  // The inode number tells a replaced file from one written in place, which would keep its number.
  const ino_t before = st.st_ino;
  ASSERT_TRUE(write_checkout_file(root_, "tool.sh", "#!/bin/sh\necho hi\n").ok());
  ASSERT_EQ(stat((root_ / "tool.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before);  // a new file renamed into place
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // A link that stays inside the checkout: the file it leads to is written.
  write("real.txt", "old");
  fs::create_symlink("real.txt", root_ / "alias.txt");
  ASSERT_TRUE(write_checkout_file(root_, "alias.txt", "new").ok());
  EXPECT_TRUE(fs::is_symlink(root_ / "alias.txt"));
  EXPECT_EQ(read("real.txt"), "new");
  EXPECT_EQ(relative(walk_checkout(root_).files),
            (std::vector<std::string>{"alias.txt", "real.txt", "tool.sh"}));
  // The two files and the link, with no temporary beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);
}

TEST_F(CheckoutWritesTest, WriteErrorsNameTheFileNotItsTemporary) {
  fs::create_directories(root_ / "dir");
  const base::Status in_the_way = write_checkout_file(root_, "dir", "x");
  ASSERT_FALSE(in_the_way.ok());
  EXPECT_EQ(in_the_way.error().to_string(),
            "saving " + (root_ / "dir").string() + ": Is a directory (os error 21)");

  // Beside the file, and in the state folder's own folder.
  for (const bool state_folder : {false, true}) {
    SCOPED_TRACE(state_folder);
    if (state_folder) fs::create_directories(root_ / ".norle");
    norle::test_support::FaultyFiles full_disk;
    // Declared after `full_disk`, so it is destroyed first and the system's files are back before
    // the faulty ones go. Each round starts with a fresh fault.
    const platform::FilesOverride faults(full_disk);
    full_disk.fail_at(norle::test_support::FaultyFiles::Step::Write, 1, ENOSPC);
    // The fault strikes while a temporary is being written, yet the message has to name `a.txt`.
    const base::Status full = write_checkout_file(root_, "a.txt", "x");
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().to_string(),
              "writing " + (root_ / "a.txt").string() + ": No space left on device (os error 28)");
    EXPECT_EQ(platform::error_code_of(full.error()), ENOSPC);
  }
}

TEST_F(CheckoutWritesTest, TheFileAndTheFoldersMadeForItLastACrash) {
  fs::create_directories(root_ / ".norle");
  norle::test_support::FaultyFiles faulty;
  const platform::FilesOverride faults(faulty);
  // Both `new` and `new/deep` are made by this call. Flushing the file alone would not be enough,
  // since its name and those of its folders are entries of the folders above.
  ASSERT_TRUE(write_checkout_file(root_, "new/deep/a.txt", "x").ok());
  faulty.crash();
  EXPECT_EQ(read("new/deep/a.txt"), "x");
}

TEST_F(CheckoutWritesTest, RemovalTakesEmptyFoldersUpToButNotTheRoot) {
  write("a/b/last.txt", "x");
  write("keep/b/one.txt", "x");
  write("keep/other.txt", "x");
  // `a/b` is empty after the file goes, and then so is `a`: removal climbs until a folder still
  // holds something or the root is reached.
  ASSERT_TRUE(remove_checkout_file(root_, "a/b/last.txt").ok());
  EXPECT_FALSE(fs::exists(root_ / "a"));
  EXPECT_TRUE(fs::is_directory(root_));
  // Here the climb ends at `keep`, which still holds `other.txt`.
  ASSERT_TRUE(remove_checkout_file(root_, "keep/b/one.txt").ok());
  EXPECT_FALSE(fs::exists(root_ / "keep/b"));
  EXPECT_TRUE(fs::exists(root_ / "keep/other.txt"));
  // A file already gone: no error, and its empty folders still go.
  fs::create_directories(root_ / "gone/deep");
  ASSERT_TRUE(remove_checkout_file(root_, "gone/deep/f").ok());
  EXPECT_FALSE(fs::exists(root_ / "gone"));
  // The last file of the root leaves the root in place.
  write("top.txt", "x");
  ASSERT_TRUE(remove_checkout_file(root_, "top.txt").ok());
  EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(CheckoutWritesTest, RemovingAFolderIsAnError) {
  fs::create_directories(root_ / "dir");
  const base::Status removed = remove_checkout_file(root_, "dir");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().to_string(),
            "removing " + (root_ / "dir").string() + ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
}

TEST_F(CheckoutWritesTest, ExactCaseExists) {
  write("Src/Main.rs", "x");
  EXPECT_TRUE(exact_case_exists(root_, "Src/Main.rs"));
  EXPECT_TRUE(exact_case_exists(root_, "Src"));
  EXPECT_FALSE(exact_case_exists(root_, "src/Main.rs"));
  EXPECT_FALSE(exact_case_exists(root_, "Src/main.rs"));
  // `Main.rs` is a file and cannot be listed, so nothing is found below it.
  EXPECT_FALSE(exact_case_exists(root_, "Src/Main.rs/x"));
}

TEST_F(CheckoutWritesTest, CollectReadsListedFilesButNothingOutside) {
  write("a.txt", "A");
  write("sub/b.txt", "B");
  write("node_modules/x.js", "ignored");
  const fs::path outside = root_.string() + "-outside.txt";
  { std::ofstream(outside) << "secret"; }
  fs::create_symlink(outside, root_ / "leak.txt");
  fs::create_symlink("a.txt", root_ / "inner-link.txt");
  // Opening a pipe that has no writer would block, so collecting must pass it over without opening
  // it.
  ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
  base::Result<engine::Contents> got = collect_checkout_files(root_);
  // It lies beside the root, where clearing the root would not reach it, so it goes before any
  // assertion can end the test.
  fs::remove(outside);
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  // A link inside the checkout is collected under its own name with its target's content. The link
  // that leads outside, the pipe and the ignored folder are absent.
  EXPECT_EQ(*got, (engine::Contents{{"a.txt", "A"}, {"inner-link.txt", "A"}, {"sub/b.txt", "B"}}));
}

TEST_F(CheckoutWritesTest, RestrictState) {
  const FsStore store(root_ / "objects");
  base::Result<protocol::WorkstreamState> state =
      engine::state_from_files({{"a.txt", "A\n"}, {"b.txt", "B\n"}, {"c.txt", "C\n"}}, store);
  ASSERT_TRUE(state.ok());
  // The state has no "zzz", so that path is dropped without an error and two files remain.
  const protocol::WorkstreamState some = restrict_state(*state, {"a.txt", "c.txt", "zzz"});
  EXPECT_EQ(some.files.size(), 2u);
  EXPECT_EQ(some.files.at("a.txt"), state->files.at("a.txt"));  // shared, not copied
  // The restricted state gets an id of its own, computed from the files kept.
  EXPECT_EQ(some.id, protocol::WorkstreamState::compute_id(some.files));
  const protocol::WorkstreamState none = restrict_state(*state, {});
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(none.id, protocol::WorkstreamState::compute_id({}));
  base::Result<engine::Contents> contents = read_state_contents(some, store);
  ASSERT_TRUE(contents.ok());
  EXPECT_EQ(*contents, (engine::Contents{{"a.txt", "A\n"}, {"c.txt", "C\n"}}));
}

}  // namespace
}  // namespace norle::store
