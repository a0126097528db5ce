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

std::unique_ptr<FollowDriver> FollowDriver::start(SharedPtr shared, FollowStep step) {
  std::unique_ptr<FollowDriver> driver(new FollowDriver(std::move(shared), std::move(step)));
  driver->thread_ = start_task_thread([raw = driver.get()] { raw->run(); });
  return driver;
}

FollowDriver::FollowDriver(SharedPtr shared, FollowStep step)
    : shared_(std::move(shared)), step_(std::move(step)) {}

FollowDriver::~FollowDriver() {
  stopping_ = true;
  shared_->wake().notify();
  if (thread_.joinable()) thread_.join();
}

void FollowDriver::run() {
  while (true) {
    shared_->wake().wait();
    if (stopping_) return;
    run_follow_step(step_, shared_, shared_->take_flags());
  }
}

}  // namespace norle::watcher
