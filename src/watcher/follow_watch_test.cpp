// The disk watch over real inotify, in this process.
#include "norle/watcher/follow_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "follow_test_support.h"
#include "norle/platform/inotify_watcher.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FollowWatchTest : public SessionCheckoutTest {
 protected:
  FollowWatchTest() : SessionCheckoutTest("*.log\ngen/\n") {
    fs::create_directories(root() / "src");
  }

  // A notifier held by a test that failed early must not block the stop.
  ~FollowWatchTest() override { delivered_.release(); }

  void start() {
    driver_ = FollowDriver::start(shared_, log_.step());
    base::Result<std::unique_ptr<RunningTask>> watch =
        start_following(shared_, delivered_.factory(), kTestQuiet);
    ASSERT_TRUE(watch.ok()) << watch.error().to_string();
    watch_ = std::move(*watch);
  }

  SharedPtr shared_ = make_shared_state(root_, true);
  StepLog log_;
  Delivered delivered_;
  std::unique_ptr<RunningTask> driver_;
  std::unique_ptr<RunningTask> watch_;
};

TEST_F(FollowWatchTest, TenSavesGiveOneDiskStepAfterTheQuietPeriod) {
  start();
  const auto first = std::chrono::steady_clock::now();
  auto last = first;  // when the last save began
  for (int i = 0; i < 10; ++i) {
    last = std::chrono::steady_clock::now();
    write_text(root() / "src" / ("f" + std::to_string(i % 4) + ".rs"), std::to_string(i));
  }
  if (std::chrono::steady_clock::now() - first >= kTestQuiet) {
    GTEST_SKIP() << "the saves took longer than the quiet period";
  }

  ASSERT_TRUE(log_.wait_finished(1));
  const StepLog::Call step = log_.calls().at(0);
  EXPECT_EQ(step.flags, (FollowFlags{false, true, false}));
  EXPECT_GE(step.at - last, kTestQuiet);

  // A later save gives the second step: the burst gave no other, so the
  // second step began after the save.
  const auto later = std::chrono::steady_clock::now();
  write_text(root() / "src" / "later.rs", "x");
  ASSERT_TRUE(log_.wait_finished(2));
  EXPECT_EQ(log_.calls().size(), 2u);
  EXPECT_GE(log_.calls().at(1).at, later);
}

TEST_F(FollowWatchTest, ABurstOnlyInTheSessionsDraftsFolderAsksForADraftsCheck) {
  const fs::path draft = root() / ".norle" / "drafts" / "tester" / "main.json";
  write_text(draft, "{}");
  start();
  write_text(draft, "{ }");
  ASSERT_TRUE(log_.wait_finished(1));
  EXPECT_EQ(log_.calls().at(0).flags, (FollowFlags{false, false, false, true}));

  // With a source saved in the same burst, the burst asks for a disk check.
  const auto first = std::chrono::steady_clock::now();
  write_text(draft, "{  }");
  write_text(root() / "src" / "a.rs", "x");
  if (std::chrono::steady_clock::now() - first >= kTestQuiet) {
    GTEST_SKIP() << "the saves took longer than the quiet period";
  }
  ASSERT_TRUE(log_.wait_finished(2));
  EXPECT_EQ(log_.calls().at(1).flags, (FollowFlags{false, true, false, false}));
  EXPECT_EQ(log_.calls().size(), 2u);
}

TEST_F(FollowWatchTest, OnlyChangesThatCountReachTheWakeUpQueue) {
  fs::create_directories(root() / ".norle" / "objects" / "ab");
  fs::create_directories(root() / ".norle" / "drafts" / "other");
  fs::create_directories(root() / "gen");
  write_text(root() / "src" / "read.rs", "fn r() {}");
  auto queue = std::make_shared<WakeQueue>();
  base::Result<std::unique_ptr<platform::DirWatcher>> watcher =
      create_disk_watcher(std::make_shared<const WatchContext>(make_watch_context(root(), queue)),
                          delivered_.factory());
  ASSERT_TRUE(watcher.ok()) << watcher.error().to_string();

  EXPECT_EQ(read_text(root() / "src" / "read.rs"), "fn r() {}");
  write_text(root() / "notes.log", "x");
  write_text(root() / "gen" / "out.rs", "x");
  write_text(root() / "node_modules" / "pkg" / "index.js", "x");
  write_text(root() / ".norle" / "repo.lock", "");
  write_text(root() / ".norle" / "objects" / "ab" / "cdef", "x");
  write_text(root() / ".norle" / "drafts" / "other" / "main.json", "{}");
  // Events arrive in order: once this one is delivered, so are all above.
  write_text(root() / "last.log", "x");
  ASSERT_TRUE(delivered_.wait_for("last.log"));
  EXPECT_EQ(take_wake_ups(*queue), 0);

  write_text(root() / ".norle" / "drafts" / "tester" / "main.json", "{}");
  ASSERT_TRUE(delivered_.wait_for(".norle/drafts/tester/main.json"));
  EXPECT_GE(take_wake_ups(*queue), 1);

  write_text(root() / "src" / "a.rs", "x");
  ASSERT_TRUE(delivered_.wait_for("src/a.rs"));
  EXPECT_GE(take_wake_ups(*queue), 1);
  (*watcher)->stop();
}

TEST_F(FollowWatchTest, LostEventsStillGiveADiskStep) {
  int max_queued = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
  if (max_queued <= 0 || max_queued > 200000) GTEST_SKIP() << "queue limit " << max_queued;
  // While the notifier is held, more events than the kernel queues pile
  // up, all of them in an ignored folder: only the overflow can wake the
  // step.
  fs::create_directories(root() / "build");
  delivered_.hold_first();
  start();
  write_text(root() / "first.log", "x");
  ASSERT_TRUE(delivered_.wait_held());
  // Each file queues two events: its creation and its closing.
  for (int i = 0; i < max_queued / 2 + 1000; ++i) {
    const int fd = open((root() / "build" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  delivered_.release();

  ASSERT_TRUE(log_.wait_finished(1));
  EXPECT_EQ(log_.calls().at(0).flags, (FollowFlags{false, true, false}));
}

// The threads of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/task")) {
    static_cast<void>(entry);
    ++n;
  }
  return n;
}

TEST_F(FollowWatchTest, StoppingEndsEveryThreadWhileChangesKeepComing) {
  const std::size_t before = thread_count();
  start();
  write_text(root() / "src" / "a.rs", "x");
  ASSERT_TRUE(delivered_.wait_for("src/a.rs"));
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; writing; ++i) write_text(root() / "src" / "busy.rs", std::to_string(i));
  });
  watch_.reset();
  driver_.reset();
  writing = false;
  writer.join();
  // A joined thread leaves the task list a moment after it ends.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (thread_count() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(thread_count(), before);
}

TEST_F(FollowWatchTest, AWatchThatCannotStartLeavesNothingRunning) {
  const std::size_t before = thread_count();
  base::Result<std::unique_ptr<RunningTask>> watch =
      start_following(make_shared_state(root() / "missing", true));
  ASSERT_FALSE(watch.ok());
  EXPECT_NE(watch.error().to_string().find("missing"), std::string::npos)
      << watch.error().to_string();
  EXPECT_LE(thread_count(), before);
}

}  // namespace
}  // namespace norle::watcher
