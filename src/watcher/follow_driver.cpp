#include "norle/watcher/follow_driver.h"

#include <exception>
#include <utility>

#include "norle/watcher/say.h"
#include "task_thread.h"

namespace norle::watcher {
namespace {

void report_failure(std::string_view failure) {
  std::string line = "⚠️  the follow step failed: ";
  line += failure;
  say(true, line);
}

}  // namespace

void run_follow_step(const FollowStep& step, const SharedPtr& shared, const FollowFlags& flags) {
  try {
    base::Status done = step(shared, flags);
    if (!done.ok()) report_failure(done.error().to_string());
  } catch (const std::exception& e) {
    report_failure(e.what());
  } catch (...) {
    report_failure("an unknown exception");
  }
}

std::unique_ptr<FollowDriver> FollowDriver::start(SharedPtr shared, FollowStep step,
                                                  IdleWork idle) {
  std::unique_ptr<FollowDriver> driver(
      new FollowDriver(std::move(shared), std::move(step), std::move(idle)));
  driver->thread_ = start_task_thread([raw = driver.get()] { raw->run(); });
  return driver;
}

FollowDriver::FollowDriver(SharedPtr shared, FollowStep step, IdleWork idle)
    : shared_(std::move(shared)), step_(std::move(step)), idle_(std::move(idle)) {}

FollowDriver::~FollowDriver() {
  stopping_ = true;
  shared_->wake().notify();
  if (thread_.joinable()) thread_.join();
}

void FollowDriver::await_wake(bool after_step) {
  if (after_step && idle_.work) {
    if (shared_->wake().wait_for(idle_.after)) return;
    idle_.work();
  }
  shared_->wake().wait();
}

void FollowDriver::run() {
  bool after_step = false;
  while (true) {
    await_wake(after_step);
    if (stopping_) return;
    run_follow_step(step_, shared_, shared_->take_flags());
    after_step = true;
  }
}

}  // namespace norle::watcher
