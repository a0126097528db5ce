/*
 * Copies the caller's run-time context before the thread starts and keeps it entered until the
 * body returns.
 */
#include "task_thread.h"

#include <utility>

#include "norle/config/run_context.h"

namespace norle::watcher {

std::thread start_task_thread(std::function<void()> body) {
  return std::thread([ctx = config::rt_current(), body = std::move(body)] {
    const config::RtGuard guard = config::rt_enter(ctx);
    body();
  });
}

}  // namespace norle::watcher
