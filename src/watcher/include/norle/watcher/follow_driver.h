// The follow driver: runs one follow step at a time, whenever the shared
// state's wake-up fires, with the flags raised since the last step.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "norle/base/error.h"
#include "norle/watcher/startup.h"
#include "norle/watcher/watcher_shared.h"

namespace norle::watcher {

// What a step did, as the driver's idle work sees it. A quiet step (a
// carry that found nothing to send or take) used nothing that steps keep
// for the next one.
enum class StepEffect : std::uint8_t { kWorked, kQuiet };

// One follow step, given the shared state and the flags taken for it. It
// reports its own outcomes on the console; an error it returns is a failure
// it could not handle.
using FollowStep =
    std::function<base::Result<StepEffect>(const SharedPtr& shared, const FollowFlags& flags)>;

// Runs `step` once and returns what it did. An error it returns, or an
// exception it throws, is printed as one "⚠️  the follow step failed:
// <failure>" line on the error stream through say(), and counts as work;
// nothing escapes.
StepEffect run_follow_step(const FollowStep& step, const SharedPtr& shared,
                           const FollowFlags& flags);

// Work the driver does once it has run no step but quiet ones for `after`:
// at most once after each step that worked, on its thread, whatever quiet
// steps come meanwhile. None when `work` is empty.
struct IdleWork {
  std::chrono::milliseconds after{0};
  std::function<void()> work;
};

// The driver's thread: waits on the wake-up, takes and clears all flags
// (even when none is set) and runs the step with them, forever. Requests
// made while a step runs leave one stored wake-up, served by exactly one
// further step.
class FollowDriver final : public RunningTask {
 public:
  static std::unique_ptr<FollowDriver> start(SharedPtr shared, FollowStep step, IdleWork idle = {});

  // Stops the driver: a running step is finished first, flags still
  // pending are left untaken. When it returns, the thread has ended.
  ~FollowDriver() override;

  FollowDriver(const FollowDriver&) = delete;
  FollowDriver& operator=(const FollowDriver&) = delete;

 private:
  FollowDriver(SharedPtr shared, FollowStep step, IdleWork idle);
  void run();
  // Consumes the next wake-up; does the idle work first when it falls due
  // before one comes.
  void await_wake();

  const SharedPtr shared_;
  const FollowStep step_;
  const IdleWork idle_;
  std::atomic<bool> stopping_{false};
  // When the idle work falls due; the largest time point when it does not.
  // The driver's thread alone uses it.
  std::chrono::steady_clock::time_point idle_due_ = std::chrono::steady_clock::time_point::max();
  std::thread thread_;
};

}  // namespace norle::watcher
