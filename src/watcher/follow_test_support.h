// Test surroundings for the follow tasks: a follow step that records the
// flags of every call, a notifier whose deliveries a test can see and hold,
// and waiting on conditions with generous bounds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "norle/config/run_context.h"
#include "norle/platform/inotify_watcher.h"
#include "norle/watcher/disk_events.h"
#include "norle/watcher/follow_driver.h"
#include "norle/watcher/watcher_shared.h"
#include "watcher_test_support.h"

namespace norle::watcher {

// Long enough for any step to come on a loaded machine; a test waits this
// long only when it fails.
inline constexpr std::chrono::seconds kPatience{60};

// The debounce's quiet period in these tests: the watcher's own is longer,
// and what a test shows does not depend on its length.
inline constexpr std::chrono::milliseconds kTestQuiet{400};

// The calls of a follow step: the flags of each and when it began.
class StepLog {
 public:
  struct Call {
    FollowFlags flags;
    std::chrono::steady_clock::time_point at;
  };

  // A step that records its call, then runs `then` (if any) and returns its
  // error, or else that it worked. The log must outlive the step's driver.
  FollowStep step(std::function<base::Status(std::size_t index)> then = nullptr) {
    return [this, then = std::move(then)](const SharedPtr&,
                                          const FollowFlags& flags) -> base::Result<StepEffect> {
      const std::size_t index = record(flags);
      const Finish finish{*this};
      if (then) NORLE_TRY(then(index));
      return StepEffect::kWorked;
    };
  }
  // A step that records its call and returns `effect` of its flags.
  FollowStep step_with_effect(std::function<StepEffect(const FollowFlags&)> effect) {
    return [this, effect = std::move(effect)](
               const SharedPtr&, const FollowFlags& flags) -> base::Result<StepEffect> {
      record(flags);
      const Finish finish{*this};
      return effect(flags);
    };
  }

  // Waits until `n` calls have finished; false after kPatience.
  bool wait_finished(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return finished_ >= n; });
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Records a call; returns its index.
  std::size_t record(const FollowFlags& flags) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      index = calls_.size();
      calls_.push_back({flags, std::chrono::steady_clock::now()});
    }
    cv_.notify_all();
    return index;
  }

  // Counts a call as finished however it ends, a thrown exception included.
  struct Finish {
    StepLog& log;
    ~Finish() {
      {
        std::lock_guard lock(log.mutex_);
        ++log.finished_;
      }
      log.cv_.notify_all();
    }
  };

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  std::size_t finished_ = 0;
};

// The paths the notifier delivered, recorded after the watch's own callback
// handled them; it can also hold the notifier in its first delivery.
class Delivered {
 public:
  platform::DirWatcherFactory factory() {
    return [this](const std::filesystem::path& root, platform::DirWatchCallback callback) {
      return platform::start_inotify_watcher(
          root, [this, callback = std::move(callback)](base::Result<platform::DirChanges> event) {
            wait_while_held();
            std::set<std::string> paths;
            const bool rescan = event.ok() && event->rescan;
            if (event.ok()) {
              for (const platform::ChangedPath& changed : event->paths) paths.insert(changed.path);
            }
            callback(std::move(event));
            {
              std::lock_guard lock(mutex_);
              seen_.merge(paths);
              rescanned_ = rescanned_ || rescan;
            }
            cv_.notify_all();
          });
    };
  }

  bool wait_for(const std::string& path) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return seen_.contains(path); });
  }

  // Whether a delivery reported lost events.
  bool rescanned() {
    std::lock_guard lock(mutex_);
    return rescanned_;
  }

  // The first delivery after this waits, before the watch's callback sees
  // it, until release().
  void hold_first() {
    std::lock_guard lock(mutex_);
    hold_ = Hold::Armed;
  }
  // Whether the held delivery began; false after kPatience.
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return hold_ == Hold::Holding; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = Hold::Released;
    }
    cv_.notify_all();
  }

 private:
  enum class Hold { None, Armed, Holding, Released };

  void wait_while_held() {
    std::unique_lock lock(mutex_);
    if (hold_ != Hold::Armed) return;
    hold_ = Hold::Holding;
    cv_.notify_all();
    cv_.wait(lock, [&] { return hold_ == Hold::Released; });
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> seen_;
  Hold hold_ = Hold::None;
  bool rescanned_ = false;
};

// A checkout-less shared state with the given follow settings.
inline SharedPtr make_shared_state(const std::filesystem::path& root, bool carry_draft,
                                   std::optional<config::MirrorSettings> mirror = std::nullopt) {
  return std::make_shared<WatcherShared>(root, "laptop",
                                         config::FollowSettings{std::move(mirror), carry_draft});
}

// The wake-ups queued so far, taken.
inline int take_wake_ups(WakeQueue& queue) {
  int n = 0;
  while (queue.recv_for(std::chrono::milliseconds(0)).status == base::RecvStatus::Value) ++n;
  return n;
}

// A checkout in a temporary folder with `ignore` as its ".norleignore",
// seen by a session named "tester".
class SessionCheckoutTest : public ::testing::Test {
 protected:
  explicit SessionCheckoutTest(std::string_view ignore)
      : tree_(config::RtEnv{{"NORLE_USER", "tester"}}) {
    write_text(root() / ".norleignore", ignore);
  }

  const std::filesystem::path& root() const { return root_; }

  test_support::Sandbox tree_;
  const std::filesystem::path root_ = tree_.checkout();
};

}  // namespace norle::watcher
