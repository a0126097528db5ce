// Start-up with stand-in pieces, run in this process.
#include "norle/watcher/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "follow_test_support.h"
#include "norle/config/run_context.h"
#include "norle/watcher/follow_watch.h"
#include "norle/watcher/periodic_resync.h"
#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

// A task that says when it stops; `alive` is true while it runs.
class RecordedTask final : public RunningTask {
 public:
  // Both references must outlive the task. They belong to the fixture, and the tasks are destroyed
  // before watcher_main_body returns.
  RecordedTask(std::string name, bool& alive, std::vector<std::string>& calls)
      : name_(std::move(name)), alive_(alive), calls_(calls) {
    alive_ = true;
  }
  // The entry added here is how the tests see the order in which the pieces are destroyed.
  ~RecordedTask() override {
    alive_ = false;
    calls_.push_back("stop " + name_);
  }

 private:
  std::string name_;
  bool& alive_;
  std::vector<std::string>& calls_;
};

class StartupTest : public ::testing::Test {
 protected:
  // The working directory is kept because the start-up changes it for the whole process when given
  // `--dir`.
  StartupTest()
      : tree_(config::RtEnv{{"NORLE_TOKEN", "tok"}, {"NORLE_DEVICE", "laptop"}}),
        previous_dir_(fs::current_path()) {
    tree_.write_checkout_config(R"({"follow": {"carry_draft": true}})");
  }
  // This runs before the members are destroyed, so the process has left the checkout while tree_
  // still exists.
  ~StartupTest() override { fs::current_path(previous_dir_); }

  // Pieces that record their calls; the server piece also records whether
  // the disk watch is alive while it runs.
  WatcherParts recording_parts() {
    WatcherParts parts;
    parts.start_follow_driver = [this](const SharedPtr& shared) -> std::unique_ptr<RunningTask> {
      calls_.push_back("driver");
      EXPECT_EQ(shared->root(), tree_.checkout());
      return std::make_unique<RecordedTask>("driver", driver_alive_, calls_);
    };
    parts.start_following = [this](const SharedPtr&) -> base::Result<std::unique_ptr<RunningTask>> {
      calls_.push_back("following");
      // With an error no task is made, so neither a live watch nor a "stop watch" entry can
      // follow.
      if (watch_error_) return *watch_error_;
      return std::unique_ptr<RunningTask>(
          std::make_unique<RecordedTask>("watch", watch_alive_, calls_));
    };
    parts.start_periodic_resync = [this](const SharedPtr&) -> std::unique_ptr<RunningTask> {
      calls_.push_back("periodic");
      return std::make_unique<RecordedTask>("periodic", periodic_alive_, calls_);
    };
    parts.follow_server = [this](const SharedPtr& shared) -> base::Status {
      // The driver and the periodic piece run in every mode, so both must be alive here. The watch
      // may be absent, so its state goes into the recorded name instead.
      EXPECT_TRUE(driver_alive_);
      EXPECT_TRUE(periodic_alive_);
      calls_.push_back(watch_alive_ ? "server (watching)" : "server");
      EXPECT_EQ(shared->device(), "laptop");
      if (server_error_) return *server_error_;
      return {};
    };
    return parts;
  }

  // Runs the start-up in the checkout; returns its standard output and
  // error stream.
  std::pair<std::string, std::string> run(const WatcherParts& parts) {
    // Kept in a named string because args holds only views, which must stay valid through the
    // call.
    const std::string dir = tree_.checkout().string();
    const std::vector<std::string_view> args{"--dir", dir};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    base::Status status = watcher_main_body(args, parts);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    // Checked after both captures end, so a failure message is not swallowed. Even a missing token
    // or a failed server piece must give success.
    EXPECT_TRUE(status.ok()) << status.error().to_string();
    return {out, err};
  }

  test_support::Sandbox tree_;
  fs::path previous_dir_;
  std::vector<std::string> calls_;
  bool driver_alive_ = false;
  bool watch_alive_ = false;
  bool periodic_alive_ = false;
  // Empty unless a test sets it before run(); the matching piece then fails with this error.
  std::optional<base::Error> watch_error_;
  std::optional<base::Error> server_error_;
};

TEST_F(StartupTest, StartsThePiecesInOrderAndStopsThemInReverseAfterTheServer) {
  auto [out, err] = run(recording_parts());
  // The server entry comes before the stops because the pieces are held until follow_server
  // returns; their holder then destroys its members last to first.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"driver", "following", "periodic", "server (watching)",
                                      "stop periodic", "stop watch", "stop driver"}));
  EXPECT_NE(out.find("☁️  Carrying your draft between your devices (this one is 'laptop')\n"),
            std::string::npos);
  EXPECT_EQ(err, "");
}

TEST_F(StartupTest, TheFollowTasksServeAnEditWhileTheServerIsFollowed) {
  // Declared outside the run, so it outlives the driver that reports steps to it and can be read
  // once the tasks have stopped.
  StepLog log;
  WatcherParts parts;
  parts.start_follow_driver = [&log](const SharedPtr& shared) -> std::unique_ptr<RunningTask> {
    return FollowDriver::start(shared, log.step());
  };
  parts.start_following = [](const SharedPtr& shared) {
    return start_following(shared, platform::start_inotify_watcher, kTestQuiet);
  };
  parts.start_periodic_resync = [](const SharedPtr& shared) -> std::unique_ptr<RunningTask> {
    return PeriodicResync::start(shared);
  };
  parts.follow_server = [&log](const SharedPtr& shared) -> base::Status {
    // In local mode the disk is looked at once the watch runs, for what was
    // saved before it began; then the edit gives a step of its own.
    EXPECT_TRUE(log.wait_finished(1));
    // Written only after the first step has finished; an earlier write could be picked up by that
    // step, and the second would not come.
    write_text(shared->root() / "src" / "main.rs", "fn main() {}\n");
    EXPECT_TRUE(log.wait_finished(2));
    return {};
  };
  auto [out, err] = run(parts);
  ASSERT_EQ(log.calls().size(), 2u);
  // The disk check asked for at start and the edit seen by the watch both reach the driver with
  // the same flags.
  EXPECT_EQ(log.calls()[0].flags, (FollowFlags{false, true, false}));
  EXPECT_EQ(log.calls()[1].flags, (FollowFlags{false, true, false}));
  EXPECT_EQ(err, "");
}

TEST_F(StartupTest, WatchThatCannotStartIsOnlyAWarning) {
  // The context goes in front of the message, which gives "watching <checkout>: too many watches"
  // in the warning below.
  watch_error_ = base::Error("too many watches").context("watching " + tree_.checkout().string());
  auto [out, err] = run(recording_parts());
  // The periodic piece still starts after the failed watch, and the server is followed without
  // one.
  EXPECT_EQ(calls_, (std::vector<std::string>{"driver", "following", "periodic", "server",
                                              "stop periodic", "stop driver"}));
  EXPECT_EQ(err, "⚠️  Cannot watch files on disk (watching " + tree_.checkout().string() +
                     ": too many watches): edits are added when the draft is next carried.\n");
}

TEST_F(StartupTest, WatchesFilesOnlyWhenDraftsAreCarried) {
  // The checkout's config still asks for carried drafts; with this variable set they are not
  // carried, so start_following is never called.
  tree_.set_env("NORLE_AGENT", "bot");
  run(recording_parts());
  EXPECT_EQ(calls_, (std::vector<std::string>{"driver", "periodic", "server", "stop periodic",
                                              "stop driver"}));
}

TEST_F(StartupTest, RefusedConnectionIsReportedAndEndsWithSuccess) {
  // follow_server's error is printed as a warning and not returned, so the success check in run()
  // still holds.
  server_error_ = base::Error("no route to host").context("connecting to the Norle server");
  auto [out, err] = run(recording_parts());
  EXPECT_EQ(err, "⚠️  connecting to the Norle server: no route to host\n");
}

TEST_F(StartupTest, WithoutTokenNoPieceStarts) {
  tree_.unset_env("NORLE_TOKEN");
  auto [out, err] = run(recording_parts());
  EXPECT_TRUE(calls_.empty());
  // Both lines are printed before the token is looked up; the return that follows comes before the
  // mode banner and any piece.
  EXPECT_EQ(out, "Norle Watcher 0.6.0 starting in " + tree_.checkout().string() +
                     "\nFollowing this checkout's workstream on the Norle Server "
                     "(https://api.norle.dev)...\n");
}

TEST_F(StartupTest, ALogInsideTheCheckoutIsOneOfTheWatchersOwnFiles) {
  const fs::path root = tree_.checkout();
  fs::create_directories(root / "logs");
  fs::create_directories(tree_.root() / "elsewhere");
  // The target is relative to the link's own folder, so alias leads to logs inside the checkout,
  // while out leads outside it.
  fs::create_directory_symlink("logs", root / "alias");
  fs::create_directory_symlink(tree_.root() / "elsewhere", root / "out");
  // Relative log paths are resolved against the working directory, so it must be the checkout for
  // the cases below.
  fs::current_path(root);
  const auto own = [](const std::string& name) {
    return std::vector<std::string>{name, name + ".1"};
  };
  // Only the folder part is resolved through links, and no w.log needs to exist. So "alias/w.log"
  // becomes "logs/w.log", while "out/w.log" resolves to a path beginning with ".." and gives
  // nothing. "missing/w.log" gives nothing because its folder cannot be resolved.
  const struct {
    fs::path log;
    std::vector<std::string> files;
  } cases[] = {
      {"w.log", own("w.log")},
      {"logs/w.log", own("logs/w.log")},
      {"./logs/../w.log", own("w.log")},
      {root / "logs" / "w.log", own("logs/w.log")},
      {"alias/w.log", own("logs/w.log")},
      {"../w.log", {}},
      {tree_.root() / "w.log", {}},
      {"out/w.log", {}},
      {"missing/w.log", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(own_log_files(root, c.log), c.files) << c.log;
  }
}

}  // namespace
}  // namespace norle::watcher
