/*
 * Turns disk changes into requests for the follow driver. The notifier's callback filters changes
 * and queues wake-ups; a debounce thread merges each burst into one request on the shared state.
 * The queue joins the two threads, and closing it ends the second.
 */
#include "norle/watcher/follow_watch.h"

#include <utility>

#include "norle/platform/inotify_watcher.h"
#include "task_thread.h"

namespace norle::watcher {

// Each wake-up restarts the wait: with `quiet` at 400 ms, wake-ups at 0, 300 and 600 ms give one
// request at about 1000 ms.
void debounce_task(WakeQueue& queue, WatcherShared& shared,
                   std::chrono::steady_clock::duration quiet) {
  while (const std::optional<WakeUp> first = queue.recv()) {
    bool drafts_only = first->drafts_only;
    while (true) {
      const base::Received<WakeUp> next = queue.recv_for(quiet);
      // Closing during a burst drops its request.
      if (next.status == base::RecvStatus::Closed) return;
      if (next.status == base::RecvStatus::TimedOut) break;
      drafts_only = drafts_only && next.value->drafts_only;
    }
    if (drafts_only) {
      shared.request_drafts_check();
    } else {
      shared.request_disk_check();
    }
  }
}

base::Result<std::unique_ptr<platform::DirWatcher>> create_disk_watcher(
    std::shared_ptr<const WatchContext> ctx, const platform::DirWatcherFactory& factory) {
  // Copied first: in the call below, `ctx` may be moved from before the root is read.
  const std::filesystem::path root = ctx->root;
  return factory(root, [ctx = std::move(ctx)](base::Result<platform::DirChanges> event) {
    on_disk_event(*ctx, event);
  });
}

FollowWatch::FollowWatch(std::shared_ptr<WakeQueue> queue,
                         std::unique_ptr<platform::DirWatcher> watcher)
    : queue_(std::move(queue)), watcher_(std::move(watcher)) {}

FollowWatch::~FollowWatch() {
  // The join must follow the close, which ends the debounce thread's wait.
  watcher_->stop();
  queue_->close();
  if (debounce_.joinable()) debounce_.join();
}

base::Result<std::unique_ptr<RunningTask>> start_following(
    const SharedPtr& shared, const platform::DirWatcherFactory& factory,
    std::chrono::steady_clock::duration quiet) {
  auto queue = std::make_shared<WakeQueue>();
  auto ctx = std::make_shared<const WatchContext>(
      make_watch_context(shared->root(), queue, shared->own_files()));
  std::unique_ptr<platform::DirWatcher> watcher =
      NORLE_TRY(create_disk_watcher(std::move(ctx), factory));
  // Built before the thread starts, so that if starting it throws, the destructor still stops the
  // watcher.
  std::unique_ptr<FollowWatch> watch(new FollowWatch(queue, std::move(watcher)));
  watch->debounce_ =
      start_task_thread([queue, shared, quiet] { debounce_task(*queue, *shared, quiet); });
  return std::unique_ptr<RunningTask>(std::move(watch));
}

base::Result<std::unique_ptr<RunningTask>> start_following(const SharedPtr& shared) {
  return start_following(shared, platform::start_inotify_watcher);
}

}  // namespace norle::watcher
