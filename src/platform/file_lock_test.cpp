/*
 * Checks that a lock excludes other handles, within one process and across processes, and that it
 * ends with unlock, close or the death of its holder. It also covers reading and replacing the
 * lock file's content.
 */
#include "norle/platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

class FileLockTest : public testing::Test {
 protected:
  LockFile open_lock() {
    base::Result<LockFile> file = LockFile::open(dir_ / "lock");
    EXPECT_TRUE(file.ok()) << file.error().to_string();
    return std::move(file).value();
  }

  TempDir temp_;
  // Refers into temp_, so it must be declared after it.
  const fs::path& dir_ = temp_.path();
};

TEST_F(FileLockTest, SecondHandleConflictsUntilTheFirstUnlocksOrCloses) {
  // Both handles belong to one process and still conflict, so the lock goes with the opened file,
  // not with the process.
  LockFile first = open_lock();
  LockFile second = open_lock();
  ASSERT_EQ(*first.try_lock(), LockFile::Attempt::Taken);
  EXPECT_EQ(*second.try_lock(), LockFile::Attempt::HeldElsewhere);

  first.unlock();
  ASSERT_EQ(*second.try_lock(), LockFile::Attempt::Taken);
  EXPECT_EQ(*first.try_lock(), LockFile::Attempt::HeldElsewhere);

  // A moved handle keeps the lock; closing it gives the lock up.
  LockFile moved = std::move(second);
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(*first.try_lock(), LockFile::Attempt::HeldElsewhere);
  moved.close();
  EXPECT_EQ(*first.try_lock(), LockFile::Attempt::Taken);
}

TEST_F(FileLockTest, OpeningKeepsContentAndReplacingRewritesFromTheStart) {
  std::ofstream(dir_ / "lock") << "a much longer old text\n";
  LockFile file = open_lock();
  EXPECT_EQ(*file.read_content(), "a much longer old text\n");
  // The new text is shorter than the old one, so leftover bytes would show if the file were not
  // cut first.
  ASSERT_TRUE(file.replace_content("4120\n").ok());
  EXPECT_EQ(*file.read_content(), "4120\n");

  // Opening creates a missing file but not a missing folder.
  base::Result<LockFile> missing_dir = LockFile::open(dir_ / "no" / "lock");
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error().find<base::OsError>()->code(), ENOENT);
}

TEST_F(FileLockTest, LockOfAKilledProcessIsReleased) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    base::Result<LockFile> held = LockFile::open(dir_ / "lock");
    base::Result<LockFile::Attempt> attempt =
        held.ok() ? held->try_lock() : base::Result<LockFile::Attempt>(held.error());
    const bool taken = attempt.ok() && *attempt == LockFile::Attempt::Taken;
    const char byte = taken ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    // The child keeps the lock until it is killed and must never return into the test runner it
    // was forked from.
    for (;;) pause();
  }
  // With this copy of the write end closed, a child that dies early gives end of file instead of a
  // read that hangs.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  ASSERT_EQ(byte, 'y');

  // Opened after the fork, so the child has no share in this handle.
  LockFile mine = open_lock();
  EXPECT_EQ(*mine.try_lock(), LockFile::Attempt::HeldElsewhere);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // kill only sends the signal. Waiting makes sure the child is gone and its files are closed
  // before the lock is tried again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(*mine.try_lock(), LockFile::Attempt::Taken);
}

}  // namespace
}  // namespace norle::platform
