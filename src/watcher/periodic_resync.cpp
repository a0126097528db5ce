/*
 * Raises requests on the shared watcher state at a fixed period, from a thread of its own; the
 * syncing and carrying happen elsewhere. The destructor sets stopping_ under mutex_, wakes the
 * thread and joins it.
 */
#include "norle/watcher/periodic_resync.h"

#include <utility>

#include "task_thread.h"

namespace norle::watcher {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::chrono::seconds resync_period(const config::FollowSettings& settings) {
  return settings.mirror ? 600s : 60s;
}

void resync_tick(WatcherShared& shared) {
  if (shared.settings().mirror) shared.request_sync();
  shared.request_carry();
}

std::unique_ptr<PeriodicResync> PeriodicResync::start(SharedPtr shared) {
  const Clock::duration period = resync_period(shared->settings());
  return start(std::move(shared), period);
}

std::unique_ptr<PeriodicResync> PeriodicResync::start(SharedPtr shared, Clock::duration period) {
  std::unique_ptr<PeriodicResync> task(new PeriodicResync(std::move(shared), period));
  // Started after construction, so run() finds every member ready. The raw pointer stays valid
  // because the destructor joins the thread.
  task->thread_ = start_task_thread([raw = task.get()] { raw->run(); });
  return task;
}

PeriodicResync::PeriodicResync(SharedPtr shared, Clock::duration period)
    : shared_(std::move(shared)), period_(period) {}

PeriodicResync::~PeriodicResync() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PeriodicResync::run() {
  Clock::time_point next = Clock::now() + period_;
  std::unique_lock lock(mutex_);
  // False means the time ran out and a tick is due; true means stopping.
  while (!stop_cv_.wait_until(lock, next, [this] { return stopping_; })) {
    // Unlocked during the tick, so that the destructor can set stopping_ meanwhile.
    lock.unlock();
    resync_tick(*shared_);
    lock.lock();
    // Ticks missed while the machine slept are not made up.
    const Clock::time_point now = Clock::now();
    next += period_;
    // With a 60 s period, a tick due at 60 s but finished at 500 s gives 120 s, already past, so
    // the next is due at 560 s.
    if (next <= now) next = now + period_;
  }
}

}  // namespace norle::watcher
