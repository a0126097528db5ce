/*
 * A one-slot wake-up: notify() sets a flag under the mutex and wakes one waiter, and a wait that
 * sees the flag clears it.
 */
#include "norle/base/notify.h"

namespace norle::base {

void Notify::notify() {
  {
    std::lock_guard lock(mutex_);
    stored_ = true;
  }
  cv_.notify_one();
}

void Notify::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return stored_; });
  stored_ = false;
}

bool Notify::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return stored_; })) return false;
  stored_ = false;
  return true;
}

}  // namespace norle::base
