/*
 * Releases the three kinds of lock guard and keeps the thread's record of held locks in step.
 * Destructors and move assignments both end in release(), which does nothing for a guard without
 * an open file. Repository and session locks also update the record and write a log line; named
 * locks do neither.
 */
#include "norle/store/locks/lock_guards.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lock_trace.h"
#include "norle/store/locks/lock_bookkeeping.h"

namespace norle::store {
namespace detail {

// One record per thread, made on first use, so it needs no locking of its own.
LockBookkeeping& mutable_thread_locks() {
  thread_local LockBookkeeping locks;
  return locks;
}

}  // namespace detail

const LockBookkeeping& this_thread_locks() { return detail::mutable_thread_locks(); }

void SharedLockGuard::release() {
  if (!file_.is_open()) return;
  // Unlocking comes first so that others needn't wait for the log line to be written.
  file_.unlock();
  LockBookkeeping& locks = detail::mutable_thread_locks();
  // The count is unsigned, so going below 0 would wrap to 4294967295.
  if (locks.shared_depth > 0) --locks.shared_depth;
  // Reads the count for the log line and resets it in one step.
  const std::uint32_t requests = std::exchange(locks.requests_under_lock, 0);
  detail::log_lock_release(lock_log_, times_, "shared", requests);
  file_.close();
}

void SessionLockGuard::release() {
  // A reentrant guard has no file and stops here, leaving the session listed for the owning guard.
  // A moved-from optional still holds a value, hence the second test.
  if (!file_ || !file_->is_open()) return;
  file_->unlock();
  std::vector<std::string>& held = detail::mutable_thread_locks().held_sessions;
  std::erase(held, session_name_);
  detail::log_lock_release(lock_log_, times_, "session:" + session_name_, 0);
  file_->close();
}

void NamedLockGuard::release() {
  if (!file_.is_open()) return;
  file_.unlock();
  file_.close();
}

SharedLockGuard& SharedLockGuard::operator=(SharedLockGuard&& other) noexcept {
  if (this != &other) {
    // Has to run before the members are overwritten, since release() logs with the old times and
    // log name.
    release();
    file_ = std::move(other.file_);
    times_ = other.times_;
    lock_log_ = std::move(other.lock_log_);
  }
  return *this;
}

SessionLockGuard& SessionLockGuard::operator=(SessionLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    session_name_ = std::move(other.session_name_);
    times_ = other.times_;
    lock_log_ = std::move(other.lock_log_);
  }
  return *this;
}

NamedLockGuard& NamedLockGuard::operator=(NamedLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

}  // namespace norle::store
