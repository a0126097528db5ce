/*
 * Runs follow steps one at a time on a thread of its own, so requests made during a step wait for
 * the next. The loop waits for a wake-up, takes the flags and runs the step; once steps that
 * worked are followed by a quiet spell, it runs the idle work on the same thread.
 */
#include "norle/watcher/follow_driver.h"

#include <exception>
#include <utility>

#include "say.h"
#include "task_thread.h"

namespace norle::watcher {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNotDue = Clock::time_point::max();

void report_failure(std::string_view failure) {
  std::string line = "⚠️  the follow step failed: ";
  line += failure;
  say(true, line);
}

}  // namespace

// Nothing may escape, as an exception leaving a thread ends the process. A failed step counts as
// worked.
StepEffect run_follow_step(const FollowStep& step, const SharedPtr& shared,
                           const FollowFlags& flags) {
  try {
    base::Result<StepEffect> done = step(shared, flags);
    if (done.ok()) return *done;
    report_failure(done.error().to_string());
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("an unknown exception");
  }
  return StepEffect::kWorked;
}

std::unique_ptr<FollowDriver> FollowDriver::start(SharedPtr shared, FollowStep step,
                                                  IdleWork idle) {
  std::unique_ptr<FollowDriver> driver(
      new FollowDriver(std::move(shared), std::move(step), std::move(idle)));
  // Started after construction, so run() sees finished members; the destructor joins before they
  // go.
  driver->thread_ = start_task_thread([raw = driver.get()] { raw->run(); });
  return driver;
}

FollowDriver::FollowDriver(SharedPtr shared, FollowStep step, IdleWork idle)
    : shared_(std::move(shared)), step_(std::move(step)), idle_(std::move(idle)) {}

FollowDriver::~FollowDriver() {
  // Set before the notify, or the woken loop could miss it and wait again.
  stopping_ = true;
  shared_->wake().notify();
  if (thread_.joinable()) thread_.join();
}

void FollowDriver::await_wake() {
  if (idle_due_ != kNotDue) {
    // Rounded up: 0.4 ms left waits 1 ms instead of running early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(idle_due_ - Clock::now());
    if (left > std::chrono::milliseconds::zero() && shared_->wake().wait_for(left)) return;
    idle_.work();
    idle_due_ = kNotDue;
  }
  shared_->wake().wait();
}

void FollowDriver::run() {
  while (true) {
    await_wake();
    if (stopping_) return;
    if (run_follow_step(step_, shared_, shared_->take_flags()) == StepEffect::kWorked &&
        idle_.work) {
      idle_due_ = Clock::now() + idle_.after;
    }
  }
}

}  // namespace norle::watcher
