/*
 * Runs real inotify watches on temporary folders and checks what their callbacks report. The
 * fixture hands start_inotify_watcher() a Recorder's callback; the watch's reader thread runs it
 * and adds each result to a Reported under a mutex, while the test thread changes files and waits
 * on a condition variable until the expected entry is there. Events come in the order of the
 * changes, so a marker file written last shows that the earlier ones have been delivered. Two
 * tests hold the reader inside its first callback to fix the order of the two threads.
 */
#include "norle/platform/inotify_watcher.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Everything a watch reported, in arrival order.
struct Reported {
  // The watcher drops repeats only within one batch, so a path changed over several batches can
  // stand here more than once.
  std::vector<ChangedPath> seen;
  std::vector<std::string> errors;
  int rescans = 0;
  int calls = 0;

  // With `only_folder` an entry for the same path that is not a folder is passed over and the
  // search goes on.
  bool saw(const std::string& path, bool only_folder = false) const {
    for (const ChangedPath& changed : seen) {
      if (changed.path == path && (changed.folder || !only_folder)) return true;
    }
    return false;
  }
  bool saw_folder(const std::string& path) const { return saw(path, true); }
  std::set<std::string> paths() const {
    std::set<std::string> out;
    for (const ChangedPath& changed : seen) out.insert(changed.path);
    return out;
  }
};

// Must outlive the watch it is given to, since the callback keeps a plain `this`.
class Recorder {
 public:
  DirWatchCallback callback() {
    return [this](base::Result<DirChanges> result) {
      // Called before the lock is taken: a hook that blocks would otherwise keep the test thread
      // out of reported() and wait_until(). The hook itself has no lock, so before_each() must
      // come before the watch starts.
      if (before_each_) before_each_();
      std::lock_guard lock(mutex_);
      if (result.ok()) {
        if (result->rescan) ++reported_.rescans;
        for (ChangedPath& path : result->paths) reported_.seen.push_back(std::move(path));
      } else {
        reported_.errors.push_back(result.error().to_string());
      }
      // Counts errors as well as changes, so an unchanged count means that no callback of either
      // kind ran.
      ++reported_.calls;
      cv_.notify_all();
    };
  }

  // Runs at the start of every callback, on the watch's thread.
  void before_each(std::function<void()> hook) { before_each_ = std::move(hook); }

  // Waits until `done` holds for what was reported; false after 10 s.
  bool wait_until(const std::function<bool(const Reported&)>& done) {
    std::unique_lock lock(mutex_);
    // `done` is tried before the first wait, so what was reported earlier counts too. It runs with
    // the mutex held and must not call the Recorder's own methods.
    return cv_.wait_for(lock, 10s, [&] { return done(reported_); });
  }
  bool wait_for_path(const std::string& path) {
    return wait_until([&](const Reported& r) { return r.saw(path); });
  }

  // Returns a copy, which later callbacks cannot change while a test compares it.
  Reported reported() {
    std::lock_guard lock(mutex_);
    return reported_;
  }
  // Forgets the paths only; errors, rescans and calls go on adding up over the whole test.
  void clear() {
    std::lock_guard lock(mutex_);
    reported_.seen.clear();
  }

 private:
  std::function<void()> before_each_;
  std::mutex mutex_;
  std::condition_variable cv_;
  Reported reported_;
};

class InotifyWatcherTest : public ::testing::Test {
 protected:
  // Not part of SetUp(), so a test can first fill the folder with content that is there before the
  // watch and has no events.
  void start() {
    auto started = start_inotify_watcher(root_, recorder_.callback());
    ASSERT_TRUE(started.ok()) << started.error().to_string();
    watcher_ = std::move(*started);
  }
  void SetUp() override { fs::create_directory(root_ = dir_.path() / "root"); }

  // A file written after the changes under test: once it is reported, every
  // event before it has been delivered.
  void sync_marker(const std::string& name = "marker") {
    // The name must be new since the last clear(), or the wait ends at once on the old entry.
    // Errors of the marker's own batch are delivered after its paths and may still be on their
    // way.
    test_support::write_text(root_ / name, "m");
    ASSERT_TRUE(recorder_.wait_for_path(name));
  }

  TempDir dir_;
  fs::path root_;
  Recorder recorder_;
  // Declared last and so destroyed first: its destructor joins the reader thread while the
  // recorder the callback writes to still exists.
  std::unique_ptr<DirWatcher> watcher_;
};

TEST_F(InotifyWatcherTest, ReportsEverySavedFileOnceWithinABatch) {
  start();
  for (int i = 0; i < 100; ++i)
    test_support::write_text(root_ / ("f" + std::to_string(i) + ".rs"), "fn a() {}");
  for (int round = 0; round < 20; ++round)
    test_support::write_text(root_ / "f0.rs", std::to_string(round));
  // paths() is a set, so f0.rs counts once however many batches its 20 rewrites are spread over.
  ASSERT_TRUE(recorder_.wait_until([](const Reported& r) { return r.paths().size() >= 100; }));
  // The 100th name can arrive before the last rewrites of f0.rs do; the marker waits for those as
  // well.
  sync_marker();
  std::set<std::string> expected{"marker"};
  for (int i = 0; i < 100; ++i) expected.insert("f" + std::to_string(i) + ".rs");
  const Reported reported = recorder_.reported();
  EXPECT_EQ(reported.paths(), expected);
  EXPECT_FALSE(reported.saw_folder("f0.rs"));
  EXPECT_EQ(reported.rescans, 0);
}

TEST_F(InotifyWatcherTest, NestedFoldersCreatedAtOnceAreReportedAndWatched) {
  start();
  // Four folders appear faster than watches can follow. If b is made before a has its watch, no
  // event tells of it, and only the listing of a can report it.
  fs::create_directories(root_ / "a/b/c/d");
  test_support::write_text(root_ / "a/b/c/d/deep.txt", "x");
  ASSERT_TRUE(recorder_.wait_for_path("a/b/c/d/deep.txt"));
  const Reported reported = recorder_.reported();
  for (const char* folder : {"a", "a/b", "a/b/c", "a/b/c/d"}) {
    EXPECT_TRUE(reported.saw_folder(folder)) << folder;
  }
  // The deepest folder has a watch of its own by now.
  recorder_.clear();
  test_support::write_text(root_ / "a/b/c/d/later.txt", "y");
  EXPECT_TRUE(recorder_.wait_for_path("a/b/c/d/later.txt"));
}

TEST_F(InotifyWatcherTest, FolderMovedInWithContentIsListedAndWatched) {
  fs::create_directories(dir_.path() / "outside/src/inner");
  test_support::write_text(dir_.path() / "outside/src/inner/old.rs", "old");
  test_support::write_text(dir_.path() / "outside/src/top.rs", "top");
  start();
  fs::rename(dir_.path() / "outside/src", root_ / "src");
  // The rename gives one event in the root, for src. The entries below it come from the listing
  // made while that event is handled, in the same callback, so this one wait covers the checks
  // that follow.
  ASSERT_TRUE(recorder_.wait_for_path("src/inner/old.rs"));
  const Reported reported = recorder_.reported();
  EXPECT_TRUE(reported.saw("src/top.rs"));
  EXPECT_TRUE(reported.saw_folder("src"));
  EXPECT_TRUE(reported.saw_folder("src/inner"));

  test_support::write_text(root_ / "src/inner/new.rs", "new");
  EXPECT_TRUE(recorder_.wait_for_path("src/inner/new.rs"));
}

TEST_F(InotifyWatcherTest, FolderMovedAwayOrWithinIsFollowedByItsNewName) {
  fs::create_directories(root_ / "gone/sub");
  fs::create_directories(root_ / "old/sub");
  fs::create_directories(dir_.path() / "elsewhere");
  start();
  // Leaves the watched tree, so the root sees only the moved-from half; the next rename gives both
  // halves, first old and then new.
  fs::rename(root_ / "gone", dir_.path() / "elsewhere/gone");
  fs::rename(root_ / "old", root_ / "new");
  ASSERT_TRUE(recorder_.wait_until(
      [](const Reported& r) { return r.saw_folder("gone") && r.saw_folder("new"); }));
  EXPECT_TRUE(recorder_.reported().saw_folder("old"));

  recorder_.clear();
  test_support::write_text(dir_.path() / "elsewhere/gone/sub/f.txt", "outside now");
  test_support::write_text(root_ / "new/sub/f.txt", "inside");
  sync_marker();
  // A watch follows the folder itself, not its name. Had those of the moved folders been kept,
  // gone/sub/f.txt or old/sub/f.txt would be in this set.
  EXPECT_EQ(recorder_.reported().paths(), (std::set<std::string>{"new/sub/f.txt", "marker"}));
}

TEST_F(InotifyWatcherTest, RemovedFolderIsReportedAndItsNameCanBeWatchedAgain) {
  fs::create_directories(root_ / "d/e");
  test_support::write_text(root_ / "d/e/f.txt", "x");
  start();
  fs::remove_all(root_ / "d");
  ASSERT_TRUE(recorder_.wait_until([](const Reported& r) { return r.saw_folder("d"); }));
  // remove_all() deletes from the inside out, so the event for f.txt comes before the one for d.
  EXPECT_TRUE(recorder_.reported().saw("d/e/f.txt"));

  fs::create_directories(root_ / "d/e");
  test_support::write_text(root_ / "d/e/again.txt", "y");
  EXPECT_TRUE(recorder_.wait_for_path("d/e/again.txt"));
  // Losing the watches of d and d/e must not be taken for the loss of the root.
  EXPECT_TRUE(recorder_.reported().errors.empty());
}

TEST_F(InotifyWatcherTest, ReadsAndChangesBehindSymbolicLinksReportNothing) {
  test_support::write_text(root_ / "read.txt", "content");
  fs::create_directories(dir_.path() / "target");
  fs::create_directory_symlink(dir_.path() / "target", root_ / "link");
  start();
  std::string text;
  std::ifstream(root_ / "read.txt") >> text;
  EXPECT_EQ(text, "content");
  test_support::write_text(dir_.path() / "target/through-link.txt", "x");
  sync_marker();
  // The link was made before the watch began, so not even its own name is reported.
  EXPECT_EQ(recorder_.reported().paths(), (std::set<std::string>{"marker"}));
}

TEST_F(InotifyWatcherTest, QueueOverflowIsReportedAsRescanAndFoldersAreWatchedAgain) {
  // Hold the reader in its first callback while far more events than the
  // kernel's queue holds pile up.
  int max_queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
  // The limit stays 0 when it cannot be read; above 200000 the loop below would have to create
  // more than 100000 files.
  if (max_queued <= 0 || max_queued > 200000) GTEST_SKIP() << "queue limit " << max_queued;
  // The hook outlives this body when an assertion ends it early: it holds
  // what it uses, and a promise dropped unfulfilled releases it.
  struct Gate {
    std::atomic<bool> first{true};
    std::promise<void> entered;
  };
  auto gate = std::make_shared<Gate>();
  std::promise<void> release;
  // std::function needs a hook it can copy, which a plain future would prevent; hence share().
  recorder_.before_each([gate, released = release.get_future().share()] {
    // Later callbacks, those that deliver the overflow among them, pass straight through.
    if (!gate->first.exchange(false)) return;
    gate->entered.set_value();
    // wait() also returns when the promise was dropped; get() would then throw on the reader
    // thread.
    released.wait();
  });
  std::future<void> entered = gate->entered.get_future();
  fs::create_directory(root_ / "many");
  start();
  test_support::write_text(root_ / "first", "1");
  ASSERT_EQ(entered.wait_for(10s), std::future_status::ready);

  // Each created file queues IN_CREATE and IN_CLOSE_WRITE.
  for (int i = 0; i < max_queued / 2 + 1000; ++i) {
    // With a limit of 16384 this makes 9192 files and so 18384 events, 2000 more than fit.
    const int fd = open((root_ / "many" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // Its creation is lost in the overflow: only a new walk finds it.
  fs::create_directory(root_ / "late");
  release.set_value();
  // The watches are rebuilt before the rescan is delivered, so late already has its watch when
  // this wait ends.
  ASSERT_TRUE(recorder_.wait_until([](const Reported& r) { return r.rescans > 0; }));

  test_support::write_text(root_ / "late/after.txt", "x");
  EXPECT_TRUE(recorder_.wait_for_path("late/after.txt"));
  EXPECT_TRUE(recorder_.reported().errors.empty());
}

TEST_F(InotifyWatcherTest, StopWaitsForARunningCallbackAndEndsAllCallbacks) {
  // The first callback runs on until the test is stopping the watch.
  struct Gate {
    std::atomic<bool> first{true}, callback_done{false};
    std::promise<void> entered, stopping;
  };
  auto gate = std::make_shared<Gate>();
  std::future<void> entered = gate->entered.get_future();
  recorder_.before_each([gate, stopping = gate->stopping.get_future().share()] {
    if (!gate->first.exchange(false)) return;
    gate->entered.set_value();
    stopping.wait();
    gate->callback_done = true;
  });
  start();
  test_support::write_text(root_ / "a", "1");
  ASSERT_EQ(entered.wait_for(10s), std::future_status::ready);
  // Has to come before stop(), which joins the reader thread: that thread is waiting for this
  // promise, and the other order would never end.
  gate->stopping.set_value();
  watcher_->stop();
  EXPECT_TRUE(gate->callback_done);

  // A second watch of the folder reports a file written now, and then one
  // written after it: by then the stopped watch would have reported it too.
  Recorder witness;
  // Declared after `witness`, so its thread has ended before the recorder it reports to is
  // destroyed.
  auto second = start_inotify_watcher(root_, witness.callback());
  ASSERT_TRUE(second.ok()) << second.error().to_string();
  const int calls = recorder_.reported().calls;
  test_support::write_text(root_ / "b", "2");
  ASSERT_TRUE(witness.wait_for_path("b"));
  test_support::write_text(root_ / "c", "3");
  ASSERT_TRUE(witness.wait_for_path("c"));
  EXPECT_EQ(recorder_.reported().calls, calls);
  watcher_->stop();  // again: nothing
  // The destructor calls stop() a third time, which returns early because the thread is already
  // joined.
  watcher_.reset();
}

TEST_F(InotifyWatcherTest, RemovedRootIsReportedAsError) {
  start();
  fs::remove_all(root_);
  // Deleting the root makes the kernel drop its watch, and the IN_IGNORED event for that becomes
  // the error.
  ASSERT_TRUE(recorder_.wait_until([](const Reported& r) { return !r.errors.empty(); }));
  EXPECT_EQ(recorder_.reported().errors.front(),
            root_.string() + ": the watched folder was removed");
}

TEST_F(InotifyWatcherTest, StartFailsForARootThatIsNoFolder) {
  test_support::write_text(dir_.path() / "file", "x");
  struct Case {
    fs::path root;
    std::string error;
  };
  const Case cases[] = {
      {dir_.path() / "missing", "No such file or directory (os error 2)"},
      {dir_.path() / "file", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    // The first walk of the tree runs before the reader thread starts, so the failure is returned
    // here and the callback is not called.
    auto started = start_inotify_watcher(c.root, recorder_.callback());
    ASSERT_FALSE(started.ok()) << c.root;
    EXPECT_EQ(started.error().to_string(), "watching " + c.root.string() + ": " + c.error);
  }
}

TEST_F(InotifyWatcherTest, RelativeRootReportsTheSamePaths) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());
  auto started = start_inotify_watcher("root/", recorder_.callback());
  // The working directory belongs to the whole process, so it is put back before an assertion can
  // end the test. The watch goes on working because the root was made absolute at the start.
  fs::current_path(cwd);
  ASSERT_TRUE(started.ok()) << started.error().to_string();
  watcher_ = std::move(*started);
  fs::create_directory(root_ / "x");
  test_support::write_text(root_ / "x/y", "1");
  EXPECT_TRUE(recorder_.wait_for_path("x/y"));
}

}  // namespace
}  // namespace norle::platform
