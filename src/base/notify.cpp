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

}  // namespace norle::base
