/*
 * Binds the start-up hooks to the real implementations; each lambda starts its task for the shared
 * state it is given.
 */
#include "follow_parts.h"

#include "main_loop.h"
#include "norle/watcher/follow_driver.h"
#include "norle/watcher/follow_step.h"
#include "norle/watcher/follow_watch.h"
#include "norle/watcher/periodic_resync.h"

namespace norle::watcher {

WatcherParts follow_parts() {
  WatcherParts parts;
  parts.start_follow_driver = [](const SharedPtr& shared) -> std::unique_ptr<RunningTask> {
    // The caches outlive a step to serve the next, and are released once no step has worked for
    // kStepCachesKept.
    return FollowDriver::start(shared, follow_step, {kStepCachesKept, release_step_caches});
  };
  parts.start_following = [](const SharedPtr& shared) { return start_following(shared); };
  parts.start_periodic_resync = [](const SharedPtr& shared) -> std::unique_ptr<RunningTask> {
    return PeriodicResync::start(shared);
  };
  parts.follow_server = follow_server;
  return parts;
}

}  // namespace norle::watcher
