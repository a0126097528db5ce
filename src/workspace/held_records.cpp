/*
 * Keeps the session record and the disk marker in memory, so that repeated reads under a lock need
 * not go back to the files. A copy is used again only while its lock is held and lock_takings_
 * still has the value noted with it. A record can also be owed: it is then kept in memory alone
 * and answers reads until it is written.
 */
#include <optional>
#include <utility>

#include "norle/platform/files.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "workspace_impl.h"

namespace norle::workspace {

// Only this session writes its session file, under its lock; only a holder
// of the repository lock writes the disk marker. While the lock stays held,
// the copy read or written last is what the file holds.

base::Result<store::ActiveSession> WorkspaceImpl::own_session() const {
  // An owed record is newer than the file, so it is returned whether or not a lock is held.
  if (held_.session_owed) return *held_.session;
  if (session_lock_ && held_.session && held_.session_taking == lock_takings_) {
    return *held_.session;
  }
  store::ActiveSession session = NORLE_TRY(store::load_active_session(session_key_));
  // Without the lock the file may change at any time, so what was read is returned but not kept.
  if (session_lock_) {
    held_.session = session;
    // Loading does not tell whether the file exists, so that answer is looked up again when asked
    // for.
    held_.session_on_file.reset();
    held_.session_taking = lock_takings_;
  }
  return session;
}

bool WorkspaceImpl::own_session_on_file() const {
  const bool valid = session_lock_ && held_.session && held_.session_taking == lock_takings_;
  // The answer is tied to the session copy: it counts only as long as that copy does.
  if (valid && held_.session_on_file) return *held_.session_on_file;
  const bool on_file = platform::path_exists(store::session_file_path(session_key_));
  if (valid) held_.session_on_file = on_file;
  return on_file;
}

base::Status WorkspaceImpl::save_own_session(const store::ActiveSession& session) const {
  held_.session.reset();
  held_.session_owed = false;
  NORLE_TRY(store::save_active_session(session_key_, session));
  if (session_lock_) {
    held_.session = session;
    // A save that succeeded leaves a file behind, which spares the next lookup.
    held_.session_on_file = true;
    held_.session_taking = lock_takings_;
  }
  return base::ok_status();
}

base::Result<std::optional<store::DiskMarker>> WorkspaceImpl::disk_marker() const {
  // There are two layers of optional: the outer one tells whether a copy is held, the inner one
  // whether there is a marker. A missing marker is thus remembered as well.
  if (held_.marker_owed) return *held_.marker;
  if (shared_lock_ && held_.marker && held_.marker_taking == lock_takings_) return *held_.marker;
  std::optional<store::DiskMarker> marker = NORLE_TRY(store::load_disk_marker(*repo_));
  if (shared_lock_) {
    held_.marker = marker;
    held_.marker_taking = lock_takings_;
  }
  return marker;
}

base::Status WorkspaceImpl::save_disk_marker(const store::DiskMarker& marker) const {
  held_.marker.reset();
  held_.marker_owed = false;
  NORLE_TRY(store::save_disk_marker(*repo_, marker));
  if (shared_lock_) {
    held_.marker = marker;
    held_.marker_taking = lock_takings_;
  }
  return base::ok_status();
}

// Writes nothing. A second call before the write replaces the first record, so only the last one
// would reach the file.
base::Status WorkspaceImpl::owe_own_session(store::ActiveSession session) const {
  held_.session = std::move(session);
  held_.session_owed = true;
  return base::ok_status();
}

base::Status WorkspaceImpl::owe_disk_marker(store::DiskMarker marker) const {
  held_.marker = std::move(marker);
  held_.marker_owed = true;
  return base::ok_status();
}

base::Status WorkspaceImpl::write_owed_records() const {
  if (held_.session_owed) NORLE_TRY(save_own_session(*held_.session));
  if (held_.marker_owed) NORLE_TRY(save_disk_marker(**held_.marker));
  return base::ok_status();
}

}  // namespace norle::workspace
