// The periodic re-sync: raises the follow work that is due on a timer,
// whether or not the server or the disk reported anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "norle/config/settings.h"
#include "norle/watcher/startup.h"
#include "norle/watcher/watcher_shared.h"

namespace norle::watcher {

// 600 s with a mirror configured, else 60 s.
std::chrono::seconds resync_period(const config::FollowSettings& settings);

// One tick: with a mirror, requests a sync; then, when drafts are carried, a
// carry. Without either it does nothing.
void resync_tick(WatcherShared& shared);

// A thread that calls resync_tick once every period, the first time one
// period after the start.
class PeriodicResync final : public RunningTask {
 public:
  // With the period of resync_period(shared->settings()).
  static std::unique_ptr<PeriodicResync> start(SharedPtr shared);
  static std::unique_ptr<PeriodicResync> start(SharedPtr shared,
                                               std::chrono::steady_clock::duration period);

  // Stops the timer; when it returns, the thread has ended.
  ~PeriodicResync() override;

  PeriodicResync(const PeriodicResync&) = delete;
  PeriodicResync& operator=(const PeriodicResync&) = delete;

 private:
  PeriodicResync(SharedPtr shared, std::chrono::steady_clock::duration period);
  void run();

  const SharedPtr shared_;
  const std::chrono::steady_clock::duration period_;
  std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace norle::watcher
