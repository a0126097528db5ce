// An optional value shared between a connection's handles and its task.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norle::server {

// Every access holds the slot's mutex only for the copy, test or
// replacement. Absent until first set.
template <typename T>
class SharedSlot {
 public:
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  bool has_value() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }
  // Replaces any value.
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Stores `value` only while the slot is absent; true when it did.
  bool set_if_absent(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  // `test(value)` under the lock; false while absent.
  template <typename F>
  bool holds(F&& test) const {
    std::lock_guard lock(mutex_);
    return value_ && test(*value_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

// The repository id of the current session, written at each session start.
using RepoIdSlot = SharedSlot<std::string>;
// The server's feature names; absent while unknown.
using FeaturesSlot = SharedSlot<std::vector<std::string>>;

}  // namespace norle::server
