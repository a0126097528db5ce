/*
 * Keeps a checkout's session records as JSON files under .norle, one file per session name, and
 * reads the older files that came before them. Loading a session tries its own file, then the
 * legacy ones, then falls back to a default workstream, while saving writes only the session's own
 * file. A pending render is stored beside the sessions under the same name and may wait in a batch
 * of object writes, which its removal has to complete first. Nothing is cached here, so each load
 * reads the disk again.
 */
#include "norle/store/checkout/session_file.h"

#include <vector>

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/config/settings.h"
#include "norle/json/json.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/store/objects/abandoned_temporaries.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

namespace fs = std::filesystem;

namespace {

fs::path norle_dir(const SessionKey& key) { return key.root / ".norle"; }

// A missing file gives none, which lets the caller try the next place. A file that exists but does
// not parse is an error, so a damaged session is reported and not passed over.
base::Result<std::optional<ActiveSession>> read_session_file(const fs::path& path) {
  const std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
  if (!bytes) return std::optional<ActiveSession>();
  return std::optional<ActiveSession>(NORLE_TRY(json::from_bytes<ActiveSession>(*bytes)));
}

// The session named by the legacy context file, or none without one.
base::Result<std::optional<ActiveSession>> read_context_file(const fs::path& path) {
  const std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
  if (!bytes) return std::optional<ActiveSession>();
  if (!base::is_valid_utf8(*bytes))
    return base::Error("reading " + path.string() + ": the file is not valid UTF-8");
  ActiveSession session;
  // White space alone leaves an empty slug, which still counts as a session: the default name is
  // used only when the file is missing.
  session.workstream_slug = base::trim_white_space(*bytes);
  return std::optional<ActiveSession>(std::move(session));
}

}  // namespace

fs::path session_file_path(const SessionKey& key) {
  const std::string name = key.session ? *key.session : config::agent_slug();
  return norle_dir(key) / "sessions" / (name + ".json");
}

base::Result<ActiveSession> load_active_session(const SessionKey& key) {
  std::optional<ActiveSession> session = NORLE_TRY(read_session_file(session_file_path(key)));
  // A key that names a session skips this file: for "ci" the search goes from sessions/ci.json
  // straight to the context file.
  if (!session && !key.session)
    session = NORLE_TRY(read_session_file(norle_dir(key) / "session.json"));
  if (!session) session = NORLE_TRY(read_context_file(norle_dir(key) / "context"));
  if (!session) {
    // The default is only returned, not saved, so later loads search again until a session is
    // saved.
    session.emplace();
    session->workstream_slug = default_workstream_name();
  }
  return std::move(*session);
}

base::Status save_active_session(const SessionKey& key, const ActiveSession& session) {
  const fs::path path = session_file_path(key);
  // The folders made here are remembered so that they can be synced once the file is in place.
  const std::vector<fs::path> made = NORLE_TRY(platform::files()
                                                   .create_folders(path.parent_path())
                                                   .context("Failed to create sessions directory"));
  sweep_folder_once(path.parent_path());
  std::string text;
  text.reserve(128);
  json::to_pretty(session, text);
  // The temporary's name is built from the target's, so it is longer: a session name that fits as
  // a file can still fail here.
  base::Status written = platform::write_file_atomic(path, text, platform::TempName::AfterTarget);
  if (written.ok()) {
    return platform::sync_new_folders(made).context("Failed to save session");
  }
  // The error tells which step failed. This must be read before the status is moved below, since
  // the pointer leads into it. An error of another kind is reported as a failed save.
  const auto* failed = written.error().find<platform::AtomicWriteError>();
  const bool in_temporary = failed && failed->step() == platform::AtomicWriteStep::WriteTemporary;
  return std::move(written).context(in_temporary ? "Failed to write session"
                                                 : "Failed to save session");
}

fs::path pending_render_path(const SessionKey& key) {
  const std::string name = key.session ? *key.session : config::agent_slug();
  return norle_dir(key) / "pending-renders" / (name + ".json");
}

// A record that does not parse counts as no pending render, unlike a session file, where it is an
// error. Failing to read the file at all is still returned as an error.
base::Result<std::optional<PendingRender>> load_pending_render(const SessionKey& key) {
  const fs::path path = pending_render_path(key);
  const std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
  if (!bytes) return std::optional<PendingRender>();
  base::Result<PendingRender> pending = parse_record<PendingRender>(path, *bytes);
  if (!pending.ok()) return std::optional<PendingRender>();
  return std::optional<PendingRender>(std::move(pending).value());
}

// Inside an object batch the file is not in place when this returns: it waits with the batch's
// objects until a record is written or the batch ends.
base::Status save_pending_render(const SessionKey& key, const PendingRender& pending) {
  std::string text;
  json::to_pretty(pending, text);
  return write_record_with_objects(pending_render_path(key), text);
}

base::Status remove_pending_render(const SessionKey& key) {
  const fs::path path = pending_render_path(key);
  // A pending render still waiting in a batch would come back after this.
  NORLE_TRY(platform::complete_deferred_writes());
  // Reached only when the waiting writes were completed. If that fails, the error is returned and
  // nothing is removed.
  NORLE_TRY(platform::files().remove(path));
  return base::ok_status();
}

// One bad record does not stop the rest: it is set apart with its path and error. Only a failure
// to list the folder fails the whole call, and a missing folder gives an empty result.
base::Result<LegacyWorkstreams> read_legacy_workstreams(const fs::path& root) {
  LegacyWorkstreams found;
  const fs::path dir = root / ".norle" / "workstreams";
  if (!platform::path_exists(dir)) return found;
  base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(dir);
  if (!listed.ok()) return std::move(listed).error();
  for (const platform::FolderEntry& entry : *listed) {
    // Entries are not checked for being folders. A plain file has no workstream.json beneath it,
    // so the next line skips it like an empty folder.
    const fs::path file = dir / entry.name / "workstream.json";
    if (!platform::path_exists(file)) continue;
    base::Result<std::optional<std::string>> bytes = read_file_if_exists(file);
    if (!bytes.ok()) {
      found.unreadable.push_back({file, std::move(bytes).error()});
      continue;
    }
    // The file can vanish between the check above and the read, and then counts as absent.
    if (!*bytes) continue;
    base::Result<LegacyWorkstream> record = parse_record<LegacyWorkstream>(file, **bytes);
    if (record.ok()) {
      found.records.push_back(std::move(record).value());
    } else {
      found.unreadable.push_back({file, std::move(record).error()});
    }
  }
  return found;
}

NORLE_JSON_DEFINE(ActiveSession);
NORLE_JSON_DEFINE(PendingRender);
NORLE_JSON_DEFINE(LegacyWorkstream);

}  // namespace norle::store
