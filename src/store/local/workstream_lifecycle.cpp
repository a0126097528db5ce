/*
 * Each operation reads the record of a workstream, works through its reasons to refuse, and only
 * then starts to write. Creating takes the first head from the parent or from a stored empty
 * state. Archiving settles open change requests and their groups before it marks the record, and
 * restoring clears that mark. The promotions noted by update_workstream_meta are what archiving
 * later counts to decide whether work would be left behind.
 */
#include "workstream_lifecycle.h"

#include <algorithm>
#include <set>

#include "norle/protocol/values/workstream_name.h"
#include "norle/store/local/integration_closing.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/state_objects.h"

namespace norle::store {

using protocol::WorkstreamMeta;
using protocol::local::NorledEntry;

namespace {

std::string in_quotes(std::string_view ws) { return "'" + std::string(ws) + "'"; }

// Separates entries taken over from elsewhere from the workstream's own: only the latter block
// delete_workstream and count as unpromoted in archive_workstream.
bool is_inherited(const NorledEntry& entry) {
  return std::holds_alternative<protocol::Origin::Inherited>(entry.origin.v);
}

bool lists(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The head, parent_head, synced_parent_head and parent_synced of a new
// workstream: its parent's, or the stored empty state's without one.
base::Status place_new_workstream(const Repo& repo, const std::optional<std::string>& parent,
                                  WorkstreamMeta& meta) {
  // The empty state is stored before its hash becomes the head, so the record saved later names a
  // state that exists. The three parent fields keep their defaults here.
  if (!parent) {
    auto empty = std::make_shared<const protocol::WorkstreamState>(
        protocol::WorkstreamState::from_files({}));
    meta.head = NORLE_TRY(store_state(repo, std::move(empty)));
    return base::ok_status();
  }
  // Going through active_workstream makes a missing or archived parent fail the creation before
  // anything is written.
  const WorkstreamMeta parent_meta = NORLE_TRY(active_workstream(repo, *parent));
  meta.head = parent_meta.head;
  meta.parent_head = parent_meta.head;
  meta.synced_parent_head = parent_meta.head;
  // Counts the parent entries already covered by the head taken over: with 3 entries in the
  // parent's history this is 3. The entries themselves are not copied.
  meta.parent_synced = parent_meta.history.size();
  return base::ok_status();
}

// Resolves the open change requests of ws with this side, saving each as
// it goes; their ids in listing order, and their groups by id.
base::Status close_open_change_requests(const Repo& repo, std::string_view ws,
                                        std::vector<base::Uuid>& closed,
                                        std::set<base::Uuid>& groups) {
  using protocol::ChangeRequestState;
  for (protocol::local::ChangeRequestRecord& record :
       NORLE_TRY(list_change_request_records(repo, ws))) {
    // Requests that are no longer open keep their state and are left out of both results, so the
    // caller reports only what this call closed.
    if (!std::holds_alternative<ChangeRequestState::Open>(record.cr.state.v)) continue;
    record.cr.state = ChangeRequestState{ChangeRequestState::Resolved{
        protocol::ResolutionChoice{protocol::ResolutionChoice::ThisSide{}}}};
    NORLE_TRY(save_change_request_record(repo, record));
    closed.push_back(record.cr.id);
    // Several requests can share a group; the set hands each group to the caller once.
    groups.insert(record.group);
  }
  return base::ok_status();
}

}  // namespace

base::Error archived_workstream_error(std::string_view ws) {
  const std::string name(ws);
  return base::Error("workstream " + name +
                     " is archived; restore it with `norle workstream restore " + name + "`");
}

base::Result<WorkstreamMeta> active_workstream(const Repo& repo, std::string_view ws) {
  WorkstreamMeta meta = NORLE_TRY(find_workstream_meta(repo, ws));
  // The presence of archived_at alone decides; archived_by is not consulted.
  if (meta.archived_at) return archived_workstream_error(ws);
  return meta;
}

// The name is checked before it is used to build a path. The head is settled before the record is
// saved, and the log entry comes last, so it can carry that head.
base::Result<WorkstreamMeta> create_workstream(const Repo& repo, const Actor& actor,
                                               const CreateRequest& request) {
  NORLE_TRY(protocol::check_workstream_name(request.slug));
  // Uses load rather than find because a missing record is the good case here. An archived
  // workstream still occupies its name, and the message then points to restoring it.
  if (std::optional<WorkstreamMeta> existing =
          NORLE_TRY(load_workstream_meta(repo, request.slug))) {
    if (existing->archived_at) {
      return base::Error("Workstream " + in_quotes(request.slug) +
                         " already exists (archived). Restore it with 'norle workstream restore " +
                         request.slug + "'.");
    }
    return base::Error("Workstream " + in_quotes(request.slug) + " already exists.");
  }
  WorkstreamMeta meta;
  NORLE_TRY(place_new_workstream(repo, request.parent, meta));
  meta.id = base::Uuid::new_v4();
  meta.slug = request.slug;
  meta.parent = request.parent;
  meta.settings = request.settings;
  meta.created_at = base::Timestamp::now();
  meta.created_by = actor.user;
  NORLE_TRY(save_workstream_meta(repo, meta));
  NORLE_TRY(append_oplog_as(repo, actor,
                            Action{Action::WorkstreamCreated{meta.slug, meta.parent, meta.head}}));
  return meta;
}

// An empty history passes the first check, so a workstream that has never norled anything can be
// deleted.
base::Status delete_workstream(const Repo& repo, std::string_view ws) {
  const WorkstreamMeta meta = NORLE_TRY(find_workstream_meta(repo, ws));
  if (!std::all_of(meta.history.begin(), meta.history.end(), is_inherited)) {
    return base::Error(in_quotes(ws) +
                       " already has norled stitches; workstream history is never deleted");
  }
  // Archived children count here too, unlike in archive_workstream, because their records would
  // still name the removed parent. A root's empty parent never equals ws.
  for (const WorkstreamMeta& other : NORLE_TRY(list_workstream_metas(repo))) {
    if (other.parent == ws) return base::Error(in_quotes(ws) + " has child workstreams");
  }
  return remove_workstream_dir(repo, ws);
}

// All refusals come before the first write, and force waives only the one about unpromoted
// stitches; a root, an archived workstream or one with active children is refused regardless.
base::Result<ArchiveReport> archive_workstream(const Repo& repo, const Actor& actor,
                                               std::string_view ws, bool force) {
  WorkstreamMeta meta = NORLE_TRY(find_workstream_meta(repo, ws));
  if (!meta.parent) {
    return base::Error(in_quotes(ws) +
                       " is the repository's root workstream and cannot be removed.");
  }
  if (meta.archived_at) return base::Error("Workstream " + in_quotes(ws) + " is already archived.");
  std::string children;
  for (const WorkstreamMeta& other : NORLE_TRY(list_workstream_metas(repo))) {
    // Skips archived children and records with another parent or none. The rest are joined in slug
    // order, for example "a, b".
    if (other.archived_at || other.parent != ws) continue;
    children += (children.empty() ? "" : ", ") + other.slug;
  }
  if (!children.empty()) {
    return base::Error("Workstream " + in_quotes(ws) + " has child workstreams (" + children +
                       "); remove them first.");
  }
  // Refers into meta, so it must not be used once meta is moved into the report at the end.
  const std::string& parent = *meta.parent;
  // Of 5 entries with 2 inherited and 1 of the others listing the parent in promoted_to, 2 are
  // unpromoted. Promotion to some other workstream doesn't count. With force the number goes into
  // the log and the report instead of stopping the call.
  const auto unpromoted = static_cast<std::uint64_t>(
      std::count_if(meta.history.begin(), meta.history.end(), [&](const NorledEntry& entry) {
        return !is_inherited(entry) && !lists(entry.promoted_to, parent);
      }));
  if (!force && unpromoted > 0) {
    return base::Error("Workstream " + in_quotes(ws) + " has " + std::to_string(unpromoted) +
                       " norled stitch(es) not promoted to " + in_quotes(parent) +
                       ". Promote them first ('norle promote <stitch> --to " + parent +
                       "'), or remove it anyway with --force.");
  }
  std::vector<base::Uuid> closed;
  std::set<base::Uuid> groups;
  // Runs before archived_at is saved: if closing a request or a group fails, the workstream is
  // still active and archiving can be tried again.
  NORLE_TRY(close_open_change_requests(repo, ws, closed, groups));
  NORLE_TRY(close_integration_groups(repo, ws, {groups.begin(), groups.end()}, std::nullopt));
  meta.archived_at = base::Timestamp::now();
  meta.archived_by = actor.user;
  NORLE_TRY(save_workstream_meta(repo, meta));
  // Taken now because closed is moved into the log entry below, after which its size can't be
  // relied on.
  const std::uint64_t closed_count = closed.size();
  NORLE_TRY(append_oplog_as(
      repo, actor,
      Action{Action::WorkstreamArchived{std::string(ws), force, unpromoted, std::move(closed)}}));
  return ArchiveReport{std::move(meta), unpromoted, closed_count, 0, 0};
}

// Only the two archive fields are cleared; change requests that archiving resolved stay resolved.
base::Result<WorkstreamMeta> restore_workstream(const Repo& repo, const Actor& actor,
                                                std::string_view ws) {
  WorkstreamMeta meta = NORLE_TRY(find_workstream_meta(repo, ws));
  if (!meta.archived_at) return base::Error("Workstream " + in_quotes(ws) + " is not archived.");
  // Restoring runs from the top down, the reverse of archiving: with b under a, b is archived
  // before a, and a must be restored before b. A parent whose record is missing doesn't block it.
  if (meta.parent) {
    const std::optional<WorkstreamMeta> parent =
        NORLE_TRY(load_workstream_meta(repo, *meta.parent));
    if (parent && parent->archived_at) {
      return base::Error("The parent workstream " + in_quotes(*meta.parent) +
                         " is archived; restore it first ('norle workstream restore " +
                         *meta.parent + "').");
    }
  }
  meta.archived_at.reset();
  meta.archived_by.reset();
  NORLE_TRY(save_workstream_meta(repo, meta));
  NORLE_TRY(append_oplog_as(repo, actor, Action{Action::WorkstreamRestored{std::string(ws)}}));
  return meta;
}

// Works on archived workstreams as well, since it doesn't go through active_workstream, and
// appends no log entry. An unknown changeset is not an error: the record is saved unchanged.
base::Status update_workstream_meta(const Repo& repo, std::string_view ws,
                                    const protocol::Hash& changeset, std::string_view target) {
  WorkstreamMeta meta = NORLE_TRY(find_workstream_meta(repo, ws));
  const auto entry = std::find_if(meta.history.begin(), meta.history.end(),
                                  [&](const NorledEntry& e) { return e.changeset == changeset; });
  if (entry != meta.history.end() && !lists(entry->promoted_to, target)) {
    entry->promoted_to.emplace_back(target);
  }
  return save_workstream_meta(repo, meta);
}

}  // namespace norle::store
