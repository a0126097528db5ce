// The follow loop end to end in a local checkout: real disk watch, driver
// and follow step, in this process.
#include "norle/watcher/follow_parts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "follow_test_support.h"
#include "local_checkout_test_support.h"
#include "norle/watcher/follow_driver.h"
#include "norle/watcher/follow_watch.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether `done` came true within kPatience, asked every 20 ms.
bool eventually(const std::function<bool()>& done) {
  // A steady clock, so a change of the system time neither cuts the wait short nor extends it. The
  // condition is asked before the deadline is looked at, so it gets at least one try.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class FollowPartsTest : public LocalCheckoutTest {
 protected:
  // The current directory belongs to the whole process, so it is saved here and put back in the
  // destructor for the tests that follow. The device name set below is the one the start-up line
  // prints as 'laptop'.
  FollowPartsTest() : previous_dir_(fs::current_path()) {
    tree_.set_env("NORLE_TOKEN", "tok");
    tree_.set_env("NORLE_DEVICE", "laptop");
  }
  ~FollowPartsTest() override { fs::current_path(previous_dir_); }

  // The watcher's start-up in the checkout with `parts`, to its end.
  Printed run_watcher(const WatcherParts& parts) {
    // The arguments are views into this string, so it must live until the run ends.
    const std::string dir = root().string();
    const std::vector<std::string_view> args{"--dir", dir};
    return printed_by([&] { return watcher_main_body(args, parts); });
  }

  fs::path previous_dir_;
};

// Differs from kLibEdited only in the body of b, so the edit should be reported as src/lib.rs::b
// and not as the whole file.
constexpr std::string_view kLib = "fn a() -> u32 {\n    1\n}\n\nfn b() -> u32 {\n    2\n}\n";
constexpr std::string_view kLibEdited = "fn a() -> u32 {\n    1\n}\n\nfn b() -> u32 {\n    3\n}\n";

TEST_F(FollowPartsTest, AnEditWhileTheLoopRunsEndsInTheDraft) {
  write_text(root() / "src" / "lib.rs", kLib);
  // Brings the file into the draft before the watcher starts; without this the later edit would be
  // part of a new file.
  ASSERT_EQ(step({false, true, false}).out, "📝 Added to your draft: src/lib.rs\n");

  WatcherParts parts = follow_parts();
  parts.start_following = [](const SharedPtr& shared) {
    return start_following(shared, platform::start_inotify_watcher, kTestQuiet);
  };
  bool held = false;
  // Takes the place of the server connection, which keeps the watcher running. The edit and the
  // wait happen inside it, while watch and driver are active, and returning lets the run end.
  parts.follow_server = [&](const SharedPtr&) -> base::Status {
    write_text(root() / "src" / "lib.rs", kLibEdited);
    held = eventually([&] { return in_draft("src/lib.rs") == kLibEdited; });
    return {};
  };
  const auto [out, err] = run_watcher(parts);

  EXPECT_TRUE(held);
  // Looks for both lines as one string, so the add must directly follow the start-up line.
  EXPECT_NE(out.find("☁️  Carrying your draft between your devices (this one is 'laptop')\n"
                     "📝 Added to your draft: src/lib.rs::b\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(err, "");
}

// The edit must be found by a check of the disk that no file event asked for.
TEST_F(FollowPartsTest, AnEditSavedBeforeTheWatchBeganEndsInTheDraft) {
  write_text(root() / "src" / "lib.rs", kLib);
  ASSERT_EQ(step({false, true, false}).out, "📝 Added to your draft: src/lib.rs\n");
  // Saved while no watcher ran: the watch has no event of it.
  write_text(root() / "src" / "lib.rs", kLibEdited);

  WatcherParts parts = follow_parts();
  bool held = false;
  parts.follow_server = [&](const SharedPtr&) -> base::Status {
    held = eventually([&] { return in_draft("src/lib.rs") == kLibEdited; });
    return {};
  };
  const auto [out, err] = run_watcher(parts);

  EXPECT_TRUE(held) << out;
  EXPECT_NE(out.find("📝 Added to your draft: src/lib.rs::b\n"), std::string::npos) << out;
  EXPECT_EQ(err, "");
}

// When inotify drops events, single changes can no longer be known from them. The test fills the
// queue on purpose and expects the edits made after that to reach the draft all the same.
TEST_F(FollowPartsTest, EditsLostInAQueueOverflowAllEndInTheDraft) {
  int max_queued = 0;
  // If the file cannot be read, the value stays 0 and the test is skipped.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
  if (max_queued <= 0 || max_queued > 200000) GTEST_SKIP() << "queue limit " << max_queued;
  write_text(root() / ".norleignore", "flood/\n");
  fs::create_directories(root() / "flood");
  write_text(root() / "a.txt", "a1\n");
  write_text(root() / "src" / "lib.rs", kLib);
  ASSERT_EQ(step({false, true, false}).err, "");

  Delivered delivered;
  ::testing::internal::CaptureStdout();
  auto driver = FollowDriver::start(shared_, follow_step);
  base::Result<std::unique_ptr<RunningTask>> watch =
      start_following(shared_, delivered.factory(), kTestQuiet);
  ASSERT_TRUE(watch.ok()) << watch.error().to_string();
  // A notifier still held would keep the watch from stopping.
  struct Unhold {
    Delivered& delivered;
    // Declared after the watch and so destroyed before it, also when an assertion leaves the test
    // early.
    ~Unhold() { delivered.release(); }
  } const unhold{delivered};

  // The notifier is held in its first delivery while the kernel's queue
  // fills up with events in an ignored folder; the edits come after them.
  delivered.hold_first();
  // Causes the first delivery, the one that is held, before the flood begins.
  write_text(root() / "flood" / "first", "x");
  ASSERT_TRUE(delivered.wait_held());
  // With a limit of 16384 this makes 9192 files; at two events each that is 18384, more than the
  // queue holds.
  for (int i = 0; i < max_queued / 2 + 1000; ++i) {
    const int fd = open((root() / "flood" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  write_text(root() / "a.txt", "a2\n");
  write_text(root() / "src" / "lib.rs", kLibEdited);
  write_text(root() / "src" / "new.txt", "new\n");
  // The file was edited a moment ago and is now gone, so the draft must end without it, not with
  // "a2".
  fs::remove(root() / "a.txt");
  write_text(root() / "b.txt", "b\n");
  delivered.release();

  const bool all_in = eventually([&] {
    return in_draft("src/lib.rs") == kLibEdited && in_draft("src/new.txt") == "new\n" &&
           in_draft("b.txt") == "b\n" && in_draft("a.txt") == std::nullopt;
  });
  // Both threads are stopped before the captured output is taken, so nothing is printed after it.
  watch->reset();
  driver.reset();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Shows that the overflow did happen. Otherwise the edits could have come in as plain events and
  // the test would prove nothing.
  EXPECT_TRUE(delivered.rescanned());
  EXPECT_TRUE(all_in) << out;
  EXPECT_NE(out.find("📝 Added to your draft: "), std::string::npos) << out;
  // The ignored folder stays out of the draft even though its files caused the rescan.
  EXPECT_EQ(in_draft("flood/1"), std::nullopt);
}

}  // namespace
}  // namespace norle::watcher
