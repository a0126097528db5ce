// The disk watch of the follow loop: a recursive watch of the checkout whose
// changes, once they have been quiet for a while, raise the disk flag.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "norle/base/error.h"
#include "norle/platform/dir_watcher.h"
#include "norle/watcher/disk_events.h"
#include "norle/watcher/startup.h"
#include "norle/watcher/watcher_shared.h"

namespace norle::watcher {

// How long the disk must stay quiet before a burst of changes raises the
// disk flag.
inline constexpr std::chrono::seconds kDebounceQuiet{2};

// Waits for a wake-up, then until `quiet` passes with no further one (each
// restarts the wait), then requests a disk check; and so on until the queue
// is closed. A burst cut short by the close requests nothing.
void debounce_task(WakeQueue& queue, WatcherShared& shared,
                   std::chrono::steady_clock::duration quiet);

// A notifier over the checkout of `ctx` made by `factory`, whose callback
// is on_disk_event over `ctx`; or the notifier's error.
base::Result<std::unique_ptr<platform::DirWatcher>> create_disk_watcher(
    std::shared_ptr<const WatchContext> ctx, const platform::DirWatcherFactory& factory);

// A running disk watch and its debounce thread. Destroying it stops the
// notifier, closes the wake-up queue and waits for the debounce thread to
// end.
class FollowWatch final : public RunningTask {
 public:
  ~FollowWatch() override;
  FollowWatch(const FollowWatch&) = delete;
  FollowWatch& operator=(const FollowWatch&) = delete;

 private:
  friend base::Result<std::unique_ptr<RunningTask>> start_following(
      const SharedPtr& shared, const platform::DirWatcherFactory& factory,
      std::chrono::steady_clock::duration quiet);
  FollowWatch(std::shared_ptr<WakeQueue> queue, std::unique_ptr<platform::DirWatcher> watcher);

  std::shared_ptr<WakeQueue> queue_;
  std::unique_ptr<platform::DirWatcher> watcher_;
  std::thread debounce_;
};

// Watches the checkout of `shared` (with the inotify notifier and
// kDebounceQuiet unless a test passes its own factory and quiet period) and
// starts the debounce task; or the error of starting the watch, with nothing
// left running.
base::Result<std::unique_ptr<RunningTask>> start_following(
    const SharedPtr& shared, const platform::DirWatcherFactory& factory,
    std::chrono::steady_clock::duration quiet = kDebounceQuiet);
base::Result<std::unique_ptr<RunningTask>> start_following(const SharedPtr& shared);

}  // namespace norle::watcher
