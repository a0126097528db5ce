// The built norle-watcher killed (SIGKILL) again and again in the middle of
// its follow steps, in local and in server mode, for a while
// (NORLE_CRASH_SECONDS per mode, 4 by default) while a seeded random user
// (NORLE_CRASH_SEED) edits files. After every kill no lock is held and the
// store holds nothing broken, only killed watchers' temporary files; a
// watcher started again clears those away and takes the last edit into the
// draft, and `.norle` verifies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "checkout_checks_test_support.h"
#include "norle/platform/file_lock.h"
#include "norle/store/local/local_backend.h"
#include "norle/test_server/blob_model.h"
#include "running_watcher_test_support.h"
#include "server_checkout_test_support.h"
#include "soak_edits_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether `done` came to hold within `limit`.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The faults `norle-probe store verify` finds but temporary files of the
// processes `killed`, which are gone; its last line, the summary, left out.
std::vector<std::string> faults_but_temporaries_of(const std::string& verified,
                                                   const std::set<pid_t>& killed) {
  std::vector<std::string> faults;
  std::istringstream lines(verified);
  for (std::string line; std::getline(lines, line);) {
    const bool temporary = std::any_of(killed.begin(), killed.end(), [&](pid_t pid) {
      return line.ends_with(": a temporary file of process " + std::to_string(pid) +
                            ", which is gone");
    });
    if (!temporary && !line.starts_with("store: ")) faults.push_back(line);
  }
  return faults;
}

class WatcherCrashExeTest : public ServerCheckoutTest {
 protected:
  static constexpr std::string_view kSession = "ada";  // named after the user

  // The test server, which the watcher reaches in either mode, and the
  // user's files on disk. In local mode "main" is the checkout's own and
  // starts empty; in server mode its head holds the files.
  void start(bool server_mode, const engine::Contents& contents) {
    serve(contents, {"carried_drafts"}, [](test_server::TestServerOptions& options) {
      options.blobs = std::make_shared<test_server::BlobModel>(64 * 1024);
      options.idle_limit = 600s;
      options.hard_limit = 1200s;
    });
    if (server_mode) {
      tree_.write_checkout_config(R"({"mode": "server", "follow": {"carry_draft": true}})");
      return;
    }
    tree_.write_checkout_config(R"({"follow": {"carry_draft": true}})");
    const store::LocalBackend local(std::make_shared<const store::Repo>(root()));
    const base::Result<protocol::WorkstreamMeta> made = local.create_workstream(
        store::Actor{"ada", "ada", std::nullopt}, store::CreateRequest{"main", std::nullopt, {}});
    ASSERT_TRUE(made.ok()) << made.error().to_string();
  }

  // Whether a process holds the session's lock, as a follow step does from
  // its start to its end. Looking takes the lock from no one.
  bool step_under_way() const {
    base::Result<platform::LockFile> file =
        platform::LockFile::open(root() / ".norle/locks/sessions/ada.lock");
    if (!file.ok()) return false;
    const base::Result<platform::LockFile::Attempt> attempt = file->try_lock();
    if (!attempt.ok()) return false;
    if (*attempt == platform::LockFile::Attempt::Taken) file->unlock();
    return *attempt == platform::LockFile::Attempt::HeldElsewhere;
  }

  // Lets a seeded number of the step parts to come pass, and kills the
  // watcher a seeded while into the next one (or, when none comes, where
  // it is).
  void kill_in_a_step(RunningWatcher& watcher, std::mt19937& rng) {
    int passing = std::uniform_int_distribution<int>(0, 1)(rng);
    while (wait_for([&] { return step_under_way(); }, 5s) && passing-- > 0) {
      wait_for([&] { return !step_under_way(); }, 5s);
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(rng)));
    ASSERT_TRUE(watcher.kill_now()) << "the watcher ended by itself\n"
                                    << watcher.out() << watcher.err();
  }

  // Rounds of a watcher started and killed mid-step until `duration` has
  // passed (two at least); then one started again, which must take the
  // last edit into the draft and leave a store that verifies.
  void crash_again_and_again(bool server_mode) {
    const std::chrono::seconds duration(setting("NORLE_CRASH_SECONDS", 4));
    const auto seed = static_cast<std::uint32_t>(setting("NORLE_CRASH_SEED", 1));
    RandomEdits user(root(), seed);
    start(server_mode, user.contents());
    ASSERT_NE(server_, nullptr);
    const fs::path scratch = tree_.root() / "out";
    fs::create_directories(scratch);

    std::size_t rounds = 0;
    std::set<pid_t> killed;
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (rounds < 2 || std::chrono::steady_clock::now() < deadline) {
      ++rounds;
      RunningWatcher watcher(watcher_env("laptop"), root(), scratch);
      killed.insert(watcher.pid());
      // In server mode the watcher syncs and carries as soon as it is
      // connected: now and then it is killed there, with no edit.
      if (!server_mode || std::uniform_int_distribution<int>(0, 2)(user.rng()) > 0) {
        ASSERT_TRUE(watcher.wait_for_out(std::string(kConnected)))
            << watcher.out() << watcher.err();
        user.edit_some();
      }
      kill_in_a_step(watcher, user.rng());
      if (HasFatalFailure()) return;

      EXPECT_TRUE(take_locks_at_once(store::Repo(root()), kSession).has_value())
          << "round " << rounds;
      const ProbeRun verified = run_probe({"store", "verify", root().string()});
      EXPECT_EQ(faults_but_temporaries_of(verified.out, killed), std::vector<std::string>())
          << "round " << rounds << "\n"
          << verified.out;
    }

    // The last start: the last edit reaches the draft, and nothing is left
    // of the kills.
    RunningWatcher watcher(watcher_env("laptop"), root(), scratch);
    ASSERT_TRUE(watcher.wait_for_out(std::string(kConnected))) << watcher.out() << watcher.err();
    user.edit_some();
    const bool followed = watcher.wait_until(
        [&] { return draft_in_checkout(root(), kSession, "main") == user.contents(); });
    const engine::Contents expected = user.contents();
    EXPECT_EQ(files_on_disk(root()), expected);
    EXPECT_TRUE(followed) << watcher.out() << watcher.err();
    if (server_mode) {
      EXPECT_TRUE(watcher.wait_until([&] { return server_draft() == expected; }))
          << watcher.out() << watcher.err();
    }
    std::optional<CheckoutLocks> locks;
    EXPECT_TRUE(watcher.wait_until([&] {
      return (locks = take_locks_at_once(store::Repo(root()), kSession)).has_value();
    })) << watcher.out()
        << watcher.err();
    watcher.stop();
    locks.reset();
    EXPECT_EQ(watcher.err(), "");

    const ProbeRun verified = run_probe({"store", "verify", root().string()});
    EXPECT_EQ(verified.exit_code, 0) << verified.out;
    EXPECT_TRUE(verified.out.starts_with("store: ok (")) << verified.out;
    std::cout << "crash: " << (server_mode ? "server" : "local") << " mode, seed " << seed << ", "
              << rounds << " watchers killed; " << verified.out;
  }
};

TEST_F(WatcherCrashExeTest, KilledMidStepInLocalModeTheStoreStaysWholeAndTheLastEditArrives) {
  crash_again_and_again(false);
}

TEST_F(WatcherCrashExeTest, KilledMidStepInServerModeTheStoreStaysWholeAndTheLastEditArrives) {
  crash_again_and_again(true);
}

}  // namespace
}  // namespace norle::watcher
