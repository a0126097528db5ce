// Test surroundings of the follow step: a local checkout with the
// workstream "main" in a temporary folder, seen by the session "tester"
// with drafts carried, its lock log, and what the session's draft holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "norle/config/run_context.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/objects/repo.h"
#include "norle/watcher/follow_step.h"
#include "norle/workspace/workspace.h"
#include "watcher_test_support.h"

namespace norle::watcher {

// What `run` printed, which is to succeed.
inline Printed printed_by(const std::function<base::Status()>& run) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const base::Status status = run();
  Printed printed{::testing::internal::GetCapturedStdout(),
                  ::testing::internal::GetCapturedStderr()};
  EXPECT_TRUE(status.ok()) << status.error().to_string();
  return printed;
}

class LocalCheckoutTest : public ::testing::Test {
 protected:
  LocalCheckoutTest() : tree_(config::RtEnv{{"NORLE_USER", "tester"}}) {
    tree_.set_env("NORLE_LOCK_LOG", lock_log().string());
    tree_.write_checkout_config(R"({"follow": {"carry_draft": true}})");
    const auto repo = std::make_shared<const store::Repo>(root());
    EXPECT_TRUE(repo->write_format_version().ok());
    const store::LocalBackend local(repo);
    EXPECT_TRUE(local
                    .create_workstream(store::Actor{"tester", "tester", std::nullopt},
                                       store::CreateRequest{"main", std::nullopt, {}})
                    .ok());
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path lock_log() const { return tree_.root() / "locks.jsonl"; }

  // Runs one follow step in this thread.
  Printed step(const FollowFlags& flags, bool carry_draft = true) {
    const SharedPtr shared =
        carry_draft ? shared_
                    : std::make_shared<WatcherShared>(root_, "laptop", config::FollowSettings{});
    return printed_by([&]() -> base::Status {
      base::Result<StepEffect> effect = follow_step(shared, flags);
      if (!effect.ok()) return std::move(effect).error();
      return {};
    });
  }

  // The "lock" of every "released" line of the lock log since the last call.
  std::vector<std::string> take_released_locks() const {
    std::vector<std::string> locks;
    std::ifstream in(lock_log());
    const std::string marker = R"("event":"released")";
    for (std::string line; std::getline(in, line);) {
      if (line.find(marker) == std::string::npos) continue;
      const std::size_t at = line.find(R"("lock":")");
      if (at == std::string::npos) continue;
      const std::size_t begin = at + 8;
      locks.push_back(line.substr(begin, line.find('"', begin) - begin));
    }
    in.close();
    std::filesystem::remove(lock_log());
    return locks;
  }

  // The file as the session's draft of "main" has it; none when the draft
  // state lacks it.
  std::optional<std::string> in_draft(const std::string& path) const {
    base::Result<workspace::Workspace> ws = workspace::Workspace::open(root_);
    EXPECT_TRUE(ws.ok()) << ws.error().to_string();
    if (!ws.ok()) return std::nullopt;
    base::Result<std::string> bytes = ws->put_back(std::nullopt, path, true);
    if (!bytes.ok()) return std::nullopt;
    return *std::move(bytes);
  }

  // Whether another thread finds both locks of the session free now (the
  // session lock is re-entrant within a thread).
  bool locks_free() const {
    return std::async(std::launch::async,
                      [this] {
                        const store::Repo repo(root_);
                        base::Result<store::SessionLockGuard> session =
                            repo.lock_session("tester", std::chrono::milliseconds(0));
                        base::Result<store::SharedLockGuard> shared =
                            repo.lock_shared(std::chrono::milliseconds(0));
                        return session.ok() && shared.ok();
                      })
        .get();
  }

  test_support::Sandbox tree_;
  const std::filesystem::path root_ = tree_.checkout();
  SharedPtr shared_ =
      std::make_shared<WatcherShared>(root_, "laptop", config::FollowSettings{std::nullopt, true});
};

}  // namespace norle::watcher
