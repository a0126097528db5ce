/*
 * These tests take the repository, session and named locks of a Repo and check what a second taker
 * sees. Where a rival is needed, a Holder takes the lock in another process, which can be killed
 * or left to exit by itself. Outcomes are read from the guard or error text, from the lock file's
 * contents, and from the per-thread record in this_thread_locks(). The last two tests route file
 * operations through FaultyFiles, to see what outlasts a crash and how a failed open is reported.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "norle/platform/file_lock.h"
#include "norle/store/objects/repo.h"
#include "norle/test_support/faulty_files.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Holder;
using test_support::keep;
using test_support::read_text;
using test_support::write_text;

// Whether another handle holds a lock on `path` just now.
bool held_elsewhere(const fs::path& path) {
  // The probe opens a handle of its own, so a lock this same process holds through another handle
  // also reads as HeldElsewhere. The session and shared tests below rely on that.
  base::Result<platform::LockFile> file = platform::LockFile::open(path);
  EXPECT_TRUE(file.ok());
  base::Result<platform::LockFile::Attempt> attempt = file->try_lock();
  EXPECT_TRUE(attempt.ok());
  return *attempt == platform::LockFile::Attempt::HeldElsewhere;
}

// A guard kept alive, or the error text of the attempt.
struct Attempt {
  // Type-erased so that guards of different types fit one table of cases. A shared_ptr made for a
  // Guard still runs that Guard's destructor when held as void. Null when the attempt was refused.
  std::shared_ptr<void> guard;
  std::string error;
};
// Moves the guard out of the result and onto the heap, so the lock lives as long as the returned
// Attempt and not just this call.
template <class Guard>
Attempt attempt(base::Result<Guard> result) {
  if (!result.ok()) return {nullptr, result.error().to_string()};
  return {std::make_shared<Guard>(std::move(result).value()), ""};
}

class LocksTest : public test_support::StoreTest {
 protected:
  // The base set-up runs first and the Repo is then built on root_; the optional lets its
  // construction wait until that point.
  void SetUp() override {
    StoreTest::SetUp();
    repo_.emplace(root_);
  }

  // The text expected in a lock file this process has taken: process 4217 gives "4217" and a
  // newline.
  std::string pid_line() const { return std::to_string(getpid()) + "\n"; }
  fs::path shared_path() const { return repo_->dir() / "lock"; }
  fs::path session_path(const std::string& s) const {
    return repo_->dir() / "locks" / "sessions" / (s + ".lock");
  }

  std::optional<Repo> repo_;
};

// Runs the same steps for the repository and session locks: a holder takes the lock, a second
// taker times out and is told the holder's id, the holder is killed, and the lock can be taken
// again.
TEST_F(LocksTest, HolderProcessIsNamedUntilItIsKilled) {
  const struct {
    const char* kind;
    std::function<Attempt(const Repo&, std::chrono::milliseconds)> take;
    fs::path file;
    // A function and not a fixed string, because the holder's id is known only once its process
    // runs.
    std::function<std::string(pid_t)> message;
  } cases[] = {
      {"repository",
       [](const Repo& r, std::chrono::milliseconds wait) { return attempt(r.lock_shared(wait)); },
       shared_path(),
       [&](pid_t pid) {
         return "Another norle command is still running in this folder (lock " +
                shared_path().string() + ", held by process " + std::to_string(pid) + ").";
       }},
      {"session",
       [](const Repo& r, std::chrono::milliseconds wait) {
         return attempt(r.lock_session("alice", wait));
       },
       session_path("alice"),
       [](pid_t pid) {
         return "Session 'alice' is busy: another norle command of it is still running in this "
                "folder (process " +
                std::to_string(pid) + ").";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Holder holder([&] { return c.take(*repo_, 0ms).guard; });
    ASSERT_TRUE(holder.taken());
    EXPECT_EQ(read_text(c.file), std::to_string(holder.pid()) + "\n");

    // The holder keeps the lock throughout, so the 60ms run out and the refusal must name its
    // process.
    Attempt refused = c.take(*repo_, 60ms);
    EXPECT_EQ(refused.guard, nullptr);
    EXPECT_EQ(refused.error, c.message(holder.pid()));

    // The killed holder's id stays in the file until the next taker.
    holder.kill_now();
    // A wait of 0ms leaves no time to retry, so this succeeds only if the lock went with the
    // killed process.
    Attempt mine = c.take(*repo_, 0ms);
    EXPECT_NE(mine.guard, nullptr) << mine.error;
    EXPECT_EQ(read_text(c.file), pid_line());
  }
}

TEST_F(LocksTest, TimeoutWithoutHolderTextLeavesTheHolderOut) {
  // An empty file and one of blanks alone must both count as naming no holder.
  for (const char* content : {"", " \n\t"}) {
    SCOPED_TRACE(::testing::Message() << '"' << content << '"');
    {
      Holder holder([&] { return keep(repo_->lock_shared(0ms)); });
      ASSERT_TRUE(holder.taken());
      // Wipes the id the holder wrote while its lock stays in place. The lock does not depend on
      // the file's text, so the next attempt is still refused, only without a process in the
      // message.
      write_text(shared_path(), content);
      base::Result<SharedLockGuard> shared = repo_->lock_shared(30ms);
      ASSERT_FALSE(shared.ok());
      EXPECT_EQ(shared.error().to_string(),
                "Another norle command is still running in this folder (lock " +
                    shared_path().string() + ").");
    }
    {
      Holder holder([&] { return keep(repo_->lock_session("bob", 0ms)); });
      ASSERT_TRUE(holder.taken());
      write_text(session_path("bob"), content);
      base::Result<SessionLockGuard> session = repo_->lock_session("bob", 30ms);
      ASSERT_FALSE(session.ok());
      EXPECT_EQ(session.error().to_string(),
                "Session 'bob' is busy: another norle command of it is still running in this "
                "folder.");
    }
  }
}

TEST_F(LocksTest, WaiterGetsTheLockOnceTheHolderReleasesIt) {
  // This holder lets go by itself after 150ms. The 20s given to the waiter are only a ceiling,
  // which keeps a slow machine from failing the test.
  Holder holder([&] { return keep(repo_->lock_shared(0ms)); }, 150ms);
  ASSERT_TRUE(holder.taken());
  base::Result<SharedLockGuard> shared = repo_->lock_shared(20s);
  ASSERT_TRUE(shared.ok()) << shared.error().to_string();
  EXPECT_GT(shared->times().waited, 0ns);
  EXPECT_EQ(read_text(shared_path()), pid_line());
  // A normal exit with status 0 shows the holder ended by itself and was not killed.
  const int status = holder.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Unlike the other two kinds, a named lock writes no process id, so its timeout message can give
// only the path.
TEST_F(LocksTest, NamedLockTimesOutAndIsLeftEmpty) {
  const fs::path path = repo_->dir() / "locks" / "oplog.lock";
  Holder holder([&] { return keep(repo_->lock_named("oplog")); });
  ASSERT_TRUE(holder.taken());
  base::Result<NamedLockGuard> named = repo_->lock_named("oplog", 30ms);
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().to_string(), "Timed out waiting for " + path.string() + ".");
  EXPECT_EQ(read_text(path), "");
  holder.kill_now();
  EXPECT_TRUE(repo_->lock_named("oplog", 0ms).ok());
}

TEST_F(LocksTest, SessionLockIsReentrantWithinAThread) {
  base::Result<SessionLockGuard> owned = repo_->lock_session("s", 0ms);
  ASSERT_TRUE(owned.ok()) << owned.error().to_string();
  EXPECT_EQ(owned->form(), SessionLockGuard::Form::Owned);
  {
    // The inner scope ends the reentrant guard first; the checks after it show that this does not
    // release the lock the outer guard owns.
    base::Result<SessionLockGuard> again = repo_->lock_session("s", 0ms);
    ASSERT_TRUE(again.ok()) << again.error().to_string();
    EXPECT_EQ(again->form(), SessionLockGuard::Form::Reentrant);
    EXPECT_EQ(again->session_name(), "s");
  }
  EXPECT_TRUE(held_elsewhere(session_path("s")));
  // The name is listed once although the lock was granted twice.
  EXPECT_EQ(this_thread_locks().held_sessions, std::vector<std::string>{"s"});

  base::Result<SessionLockGuard> other = repo_->lock_session("t", 0ms);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(this_thread_locks().held_sessions, (std::vector<std::string>{"s", "t"}));

  // Moving keeps the lock; only the last holder releases it.
  std::optional<SessionLockGuard> moved(std::move(owned).value());
  // The moved-from guard still exists here, so ownership must have passed wholly to `moved`.
  EXPECT_TRUE(held_elsewhere(session_path("s")));
  moved.reset();
  EXPECT_FALSE(held_elsewhere(session_path("s")));
  EXPECT_EQ(this_thread_locks().held_sessions, std::vector<std::string>{"t"});
}

// Session locks come before the shared lock. Asking in the reverse order fails at once with an
// internal error, whatever the wait.
TEST_F(LocksTest, SessionLockAskedUnderTheRepositoryLockIsRefused) {
  {
    base::Result<SharedLockGuard> shared = repo_->lock_shared(0ms);
    ASSERT_TRUE(shared.ok()) << shared.error().to_string();
    EXPECT_EQ(this_thread_locks().shared_depth, 1u);
    base::Result<SessionLockGuard> session = repo_->lock_session("late", 0ms);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().to_string(),
              "internal error: the lock of session 'late' was asked for while holding the shared "
              "lock (locks are taken session first)");
    // The refusal comes before the session's lock file is created.
    EXPECT_FALSE(fs::exists(session_path("late")));

    // A second handle conflicts with the first, also on one thread.
    base::Result<SharedLockGuard> twice = repo_->lock_shared(20ms);
    EXPECT_FALSE(twice.ok());
    // The failed second attempt must not count: the depth stays at 1.
    EXPECT_EQ(this_thread_locks().shared_depth, 1u);

    SharedLockGuard moved = std::move(shared).value();
    EXPECT_TRUE(held_elsewhere(shared_path()));
  }
  // Two guard objects have been destroyed, the moved-from and the moved-to, yet the depth drops by
  // just one, from 1 to 0.
  EXPECT_EQ(this_thread_locks().shared_depth, 0u);
  EXPECT_FALSE(held_elsewhere(shared_path()));
  EXPECT_TRUE(repo_->lock_session("late", 0ms).ok());
}

TEST_F(LocksTest, LockFilesThatCannotBeMadeOrNamed) {
  // The explicit length 3 keeps the NUL inside the string; built from the bare literal, it would
  // end at "x".
  for (const std::string& name : {std::string("a/b"), std::string(""), std::string("x\0y", 3)}) {
    base::Result<SessionLockGuard> session = repo_->lock_session(name, 0ms);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().to_string(), "'" + name + "' cannot name a lock file");
    EXPECT_FALSE(repo_->lock_named(name, 0ms).ok());
  }
  // Bad names are turned down before any folder is made. The step below that puts a plain file at
  // this path needs it to be free.
  EXPECT_FALSE(fs::exists(repo_->dir() / "locks"));

  // A folder standing at the lock's path makes the open fail. This call creates the state folder
  // as well, which the later write_text() uses.
  fs::create_directories(shared_path());
  base::Result<SharedLockGuard> shared = repo_->lock_shared(0ms);
  ASSERT_FALSE(shared.ok());
  EXPECT_EQ(shared.error().to_string(),
            "opening lock " + shared_path().string() + ": Is a directory (os error 21)");

  // With a plain file in place of the "locks" folder, creating that folder fails before any lock
  // file is opened.
  write_text(repo_->dir() / "locks", "");
  base::Result<NamedLockGuard> named = repo_->lock_named("oplog", 0ms);
  ASSERT_FALSE(named.ok());
  EXPECT_EQ(named.error().to_string(),
            "creating " + (repo_->dir() / "locks").string() + ": Not a directory (os error 20)");
}

TEST_F(LocksTest, AStateFolderALockMadeLastsACrash) {
  norle::test_support::FaultyFiles faulty;
  const platform::FilesOverride faults(faulty);
  // The guard is a temporary, so the lock is released at the end of this statement and only the
  // folder it made is left.
  ASSERT_TRUE(repo_->lock_shared(0ms).ok());
  // The folder is there: this write makes none of its own.
  ASSERT_TRUE(repo_->write_format_version().ok());
  faulty.crash();
  // Reading the file back needs both the folder made by lock_shared() and the write inside it to
  // have outlasted the crash.
  EXPECT_EQ(read_text(repo_->dir() / "format"), "2\n");
}

TEST_F(LocksTest, AFaultOfTheFileLayerReachesTheLockFiles) {
  const struct {
    const char* kind;
    std::function<Attempt(const Repo&)> take;
    fs::path file;
  } cases[] = {
      {"shared", [](const Repo& r) { return attempt(r.lock_shared(0ms)); }, shared_path()},
      {"session", [](const Repo& r) { return attempt(r.lock_session("s1", 0ms)); },
       session_path("s1")},
      {"named", [](const Repo& r) { return attempt(r.lock_named("oplog", 0ms)); },
       repo_->dir() / "locks" / "oplog.lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Made anew for each case, so that the fault set below counts opens from the start of that
    // case.
    norle::test_support::FaultyFiles faulty;
    const platform::FilesOverride faults(faulty);
    faulty.fail_at(norle::test_support::FaultyFiles::Step::Open, 1, EMFILE);
    EXPECT_EQ(c.take(*repo_).error,
              "opening lock " + c.file.string() + ": Too many open files (os error 24)");
    EXPECT_TRUE(faulty.fault_happened());
    // The fault strikes only the first open. A second attempt succeeds, so the failed one left
    // nothing behind that blocks the lock.
    EXPECT_TRUE(c.take(*repo_).guard);
  }
}

}  // namespace
}  // namespace norle::store
