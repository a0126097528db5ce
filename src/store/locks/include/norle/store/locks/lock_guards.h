// The guards of the three kinds of lock file under `.norle`, and the
// per-thread record of the locks a thread holds.
//
// Locks are taken session locks first, then the repository lock; a named
// lock last, for one file's update. A guard holds its lock until it is
// destroyed (or moved over), which releases it and never fails. Guards are
// taken and dropped on one thread: the bookkeeping they update is that of
// the thread that drops them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/platform/file_lock.h"

namespace norle::store {

struct LockTimes {
  // Wall-clock time the lock was asked for.
  base::Timestamp asked_at;
  std::chrono::steady_clock::time_point acquired;
  // From asking to obtaining.
  std::chrono::steady_clock::duration waited{};
};

// The repository lock while held. Releasing it writes a "released" line to
// the lock log of its handle with the number of server requests sent under
// it.
class SharedLockGuard {
 public:
  SharedLockGuard(SharedLockGuard&&) noexcept = default;
  SharedLockGuard& operator=(SharedLockGuard&& other) noexcept;
  ~SharedLockGuard() { release(); }

  const LockTimes& times() const { return times_; }

 private:
  friend class Repo;
  SharedLockGuard(platform::LockFile file, LockTimes times, std::string lock_log)
      : file_(std::move(file)), times_(times), lock_log_(std::move(lock_log)) {}
  void release();

  platform::LockFile file_;
  LockTimes times_;
  std::string lock_log_;
};

// One session's lock while held: Owned holds the lock file; Reentrant was
// handed out while this thread already held that session's lock and
// releases nothing.
class SessionLockGuard {
 public:
  enum class Form { Reentrant, Owned };

  SessionLockGuard(SessionLockGuard&&) noexcept = default;
  SessionLockGuard& operator=(SessionLockGuard&& other) noexcept;
  ~SessionLockGuard() { release(); }

  Form form() const { return file_ ? Form::Owned : Form::Reentrant; }
  const std::string& session_name() const { return session_name_; }
  const LockTimes& times() const { return times_; }

 private:
  friend class Repo;
  SessionLockGuard(std::optional<platform::LockFile> file, std::string session_name,
                   LockTimes times, std::string lock_log)
      : file_(std::move(file)),
        session_name_(std::move(session_name)),
        times_(times),
        lock_log_(std::move(lock_log)) {}
  void release();

  std::optional<platform::LockFile> file_;
  std::string session_name_;
  LockTimes times_;
  std::string lock_log_;
};

// A named lock while held; nothing is recorded or logged for it.
class NamedLockGuard {
 public:
  NamedLockGuard(NamedLockGuard&&) noexcept = default;
  NamedLockGuard& operator=(NamedLockGuard&& other) noexcept;
  ~NamedLockGuard() { release(); }

 private:
  friend class Repo;
  explicit NamedLockGuard(platform::LockFile file) : file_(std::move(file)) {}
  void release();

  platform::LockFile file_;
};

// What the calling thread holds.
struct LockBookkeeping {
  // Sessions whose lock files this thread holds through Owned guards, in
  // the order taken.
  std::vector<std::string> held_sessions;
  // Repository-lock guards this thread holds.
  std::uint32_t shared_depth = 0;
  // Server requests sent since this thread last took the repository lock.
  std::uint32_t requests_under_lock = 0;
};

const LockBookkeeping& this_thread_locks();

}  // namespace norle::store
