/*
 * Takes the store's three kinds of file lock: the shared lock, one lock per session and locks by
 * name. All of them go through take_lock_file(), which makes the folder, opens the file and polls
 * until the lock is taken or the wait is over. The shared and session locks also write the
 * holder's process id into the file, for the timeout message of whoever waits next, and note
 * themselves in per-thread bookkeeping. That bookkeeping enforces the order: session locks come
 * before the shared lock.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/platform/file_lock.h"
#include "norle/platform/files.h"
#include "norle/platform/process.h"
#include "norle/store/locks/lock_bookkeeping.h"
#include "norle/store/objects/repo.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::LockFile;

constexpr std::chrono::milliseconds kPollInterval{15};

// Makes the folders of a lock file. The lock files need not last, but
// .norle, which a lock may be the first to make, must.
base::Status create_folders(const fs::path& dir) {
  return platform::sync_new_folders(NORLE_TRY(platform::files().create_folders(dir)));
}

// A name used in a lock file's name must stay one file name in its folder.
base::Status check_lock_name(std::string_view name) {
  // The length 2 is needed: without it the string view would end at the NUL, and only the slash
  // would be refused. So "a/b" and a name with a NUL inside are errors, as is the empty name.
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return base::Error("'" + std::string(name) + "' cannot name a lock file");
  }
  return base::ok_status();
}

base::Error lock_open_error(const fs::path& path, const base::Error& io) {
  return platform::file_error(platform::error_code_of(io), "opening lock", path);
}

// The holder's process id as its lock file gives it, or none when the file
// cannot be read or holds only white space.
std::optional<std::string> holder_text(const LockFile& file) {
  base::Result<std::string> content = file.read_content();
  if (!content.ok() || !base::is_valid_utf8(*content)) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(*content);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Tries at least once, even with a wait of zero. With a wait of 20 ms the tries fall at about 0,
// 15 and 30 ms, and the third failure gives up since 30 > 20; so the call can outlast its wait by
// about one poll interval.
template <class TimeoutMessage>
base::Result<LockFile> take_lock_file(const fs::path& path, std::chrono::milliseconds wait,
                                      TimeoutMessage&& timeout_message) {
  NORLE_TRY(create_folders(path.parent_path()));
  base::Result<LockFile> opened = LockFile::open(path);
  if (!opened.ok()) return lock_open_error(path, opened.error());
  LockFile file = std::move(opened).value();

  const Clock::time_point start = Clock::now();
  for (;;) {
    base::Result<LockFile::Attempt> attempt = file.try_lock();
    if (!attempt.ok()) {
      return platform::file_error(platform::error_code_of(attempt.error()), "taking lock", path);
    }
    if (*attempt == LockFile::Attempt::Taken) return file;
    if (Clock::now() - start > wait) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  // The holder is read only now, so the message names the process the file gives at the timeout,
  // not at the first try.
  return base::Error(timeout_message(holder_text(file)));
}

// Left as it is when it names this process already: cutting a file and
// writing it again waits on the file system's journal.
void write_lock_owner(const LockFile& file) {
  const std::string owner = std::to_string(platform::current_pid()) + "\n";
  // A file that cannot be read counts as not ours and is written again. A failure to write is
  // ignored: the id serves only messages, and the lock is already held.
  if (base::Result<std::string> held = file.read_content(); held.ok() && *held == owner) return;
  (void)file.replace_content(owner);
}

// The wait is measured on the steady clock, so a change of the system time does not distort it;
// asked_at is carried along only as a time stamp.
LockTimes times_since(base::Timestamp asked_at, Clock::time_point start) {
  const Clock::time_point now = Clock::now();
  return LockTimes{asked_at, now, std::max(now - start, Clock::duration::zero())};
}

}  // namespace

base::Result<SharedLockGuard> Repo::lock_shared(std::chrono::milliseconds wait) const {
  NORLE_TRY(create_folders(dir_));
  const fs::path path = dir_ / "lock";
  const base::Timestamp asked_at = base::Timestamp::now();
  const Clock::time_point start = Clock::now();
  LockFile file = NORLE_TRY(take_lock_file(path, wait, [&](std::optional<std::string> holder) {
    std::string message =
        "Another norle command is still running in this folder (lock " + path.string();
    if (holder) message += ", held by process " + *holder;
    return message + ").";
  }));
  write_lock_owner(file);
  // Counted only once the lock is held, so a timeout leaves the bookkeeping untouched. A depth
  // above zero makes lock_session() refuse on this thread.
  LockBookkeeping& locks = detail::mutable_thread_locks();
  ++locks.shared_depth;
  locks.requests_under_lock = 0;
  return SharedLockGuard(std::move(file), times_since(asked_at, start), traces_.lock_log);
}

base::Result<SessionLockGuard> Repo::lock_session(std::string_view session,
                                                  std::chrono::milliseconds wait) const {
  // Two commands taking the locks in opposite orders could each wait for the other until one times
  // out. The check comes before any file is touched.
  if (detail::mutable_thread_locks().shared_depth != 0) {
    return base::Error("internal error: the lock of session '" + std::string(session) +
                       "' was asked for while holding the shared lock (locks are taken session "
                       "first)");
  }
  NORLE_TRY(check_lock_name(session));
  const base::Timestamp asked_at = base::Timestamp::now();
  const Clock::time_point start = Clock::now();
  const std::vector<std::string>& held = detail::mutable_thread_locks().held_sessions;
  // A session this thread already holds is not locked again: the guard gets no lock file, and
  // held_sessions gets no second entry.
  if (std::find(held.begin(), held.end(), session) != held.end()) {
    return SessionLockGuard(std::nullopt, std::string(session), times_since(asked_at, start),
                            traces_.lock_log);
  }

  // The suffix is appended to the checked name, so even ".." becomes an ordinary file name,
  // "...lock".
  const fs::path path = dir_ / "locks" / "sessions" / (std::string(session) + ".lock");
  LockFile file = NORLE_TRY(take_lock_file(path, wait, [&](std::optional<std::string> holder) {
    std::string message = "Session '" + std::string(session) +
                          "' is busy: another norle command of it is still running in this folder";
    if (holder) message += " (process " + *holder + ")";
    return message + ".";
  }));
  write_lock_owner(file);
  detail::mutable_thread_locks().held_sessions.emplace_back(session);
  return SessionLockGuard(std::move(file), std::string(session), times_since(asked_at, start),
                          traces_.lock_log);
}

// Named locks record no owner, so the timeout message leaves the holder out. They also stay out of
// the per-thread bookkeeping: neither the order check nor the reuse of a held lock applies to
// them.
base::Result<NamedLockGuard> Repo::lock_named(std::string_view name,
                                              std::chrono::milliseconds wait) const {
  NORLE_TRY(check_lock_name(name));
  const fs::path path = dir_ / "locks" / (std::string(name) + ".lock");
  LockFile file = NORLE_TRY(take_lock_file(path, wait, [&](const std::optional<std::string>&) {
    return "Timed out waiting for " + path.string() + ".";
  }));
  return NamedLockGuard(std::move(file));
}

}  // namespace norle::store
