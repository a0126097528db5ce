/*
 * Serves the backend interface from a repository on local disk. The methods hand their work to
 * free functions of the store, passing the repository, or the backend itself where the work reads
 * through it. What is added here is mainly the shape of the answer: archived records are filtered
 * out, and a missing record becomes false, an error or a quiet success depending on the call.
 * Submitting a stitch is the one operation with a second stage, since a norled stitch is then
 * passed on to the child workstreams.
 */
#include "norle/store/local/local_backend.h"

#include "inheritance.h"
#include "local_stitch.h"
#include "norle/store/local/integration_closing.h"
#include "norle/store/local/integration_recording.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/local/workstream_records.h"
#include "promotion.h"
#include "workstream_lifecycle.h"

namespace norle::store {

using protocol::WorkstreamMeta;

std::string LocalBackend::describe() const { return "local"; }

base::Result<std::vector<WorkstreamMeta>> LocalBackend::list_workstreams(
    bool include_archived) const {
  // The list is read whole and filtered afterwards, so an unreadable listing fails the call even
  // when only active workstreams are wanted.
  std::vector<WorkstreamMeta> metas = NORLE_TRY(list_workstream_metas(*repo_));
  if (!include_archived) {
    std::erase_if(metas, [](const WorkstreamMeta& meta) { return meta.archived_at.has_value(); });
  }
  return metas;
}

base::Result<std::vector<ActiveWorkstream>> LocalBackend::list_active_workstreams() const {
  std::vector<ActiveWorkstream> active;
  for (WorkstreamMeta& meta : NORLE_TRY(list_workstream_metas(*repo_))) {
    if (meta.archived_at) continue;
    // The slug and parent are moved out of a list that is dropped after the loop, which saves
    // copying the full records with their histories.
    active.push_back({std::move(meta.slug), std::move(meta.parent), meta.head});
  }
  return active;
}

base::Result<WorkstreamMeta> LocalBackend::get_workstream(std::string_view ws) const {
  // A missing workstream is an error here, unlike in workstream_exists.
  return find_workstream_meta(*repo_, ws);
}

base::Result<bool> LocalBackend::workstream_exists(std::string_view ws) const {
  // A missing record gives false, but one that cannot be read stays an error, so a damaged
  // workstream is not taken for a free name.
  return NORLE_TRY(load_workstream_meta(*repo_, ws)).has_value();
}

// Null tells a caller that this backend has no remote side.
const server::RemoteBackend* LocalBackend::as_remote() const { return nullptr; }

base::Result<WorkstreamMeta> LocalBackend::create_workstream(const Actor& actor,
                                                             const CreateRequest& request) const {
  // The store:: prefix is needed: inside the class the plain name finds the member function and
  // hides the free one. The same holds for the other calls written this way.
  return store::create_workstream(*repo_, actor, request);
}

// The actor is not used, as a deletion is not written to the log.
base::Status LocalBackend::delete_workstream(const Actor&, std::string_view ws) const {
  return store::delete_workstream(*repo_, ws);
}

base::Result<ArchiveReport> LocalBackend::archive_workstream(const Actor& actor,
                                                             std::string_view ws,
                                                             bool force) const {
  return store::archive_workstream(*repo_, actor, ws, force);
}

base::Result<WorkstreamMeta> LocalBackend::restore_workstream(const Actor& actor,
                                                              std::string_view ws) const {
  return store::restore_workstream(*repo_, actor, ws);
}

base::Result<SharedState> LocalBackend::read_state(const protocol::Hash& id) const {
  return load_state(*repo_, id);
}

base::Result<protocol::Changeset> LocalBackend::read_changeset(const protocol::Hash& id) const {
  return load_changeset(*repo_, id);
}

base::Result<StitchResult> LocalBackend::submit_stitch(
    const Actor& actor, std::string_view ws, const protocol::Changeset& changeset,
    const protocol::Origin& origin, const std::vector<base::Uuid>& group_ids) const {
  StitchResult result = NORLE_TRY(norle_stitch(*this, actor, ws, changeset, origin, group_ids));
  // Children have something to take in only if the stitch norled; other results are returned as
  // they are. The pointer leads into result, so the children's outcomes travel back in the same
  // report.
  if (auto* report = std::get_if<NorledReport>(&result)) {
    // This runs after ws has taken the stitch, so an error from here does not mean that the stitch
    // was refused.
    NORLE_TRY(propagate_to_children(*this, actor, ws, report->children));
  }
  return result;
}

// The list is ignored here; the method exists to meet the interface.
void LocalBackend::set_allowed_secrets(std::vector<std::string>) {}

base::Status LocalBackend::close_integrations(const Actor&, std::string_view ws,
                                              const std::vector<base::Uuid>& group_ids) const {
  // No norled hash is passed, so stitches waiting for these groups are marked withdrawn.
  return close_integration_groups(*repo_, ws, group_ids, std::nullopt);
}

base::Result<PromoteReport> LocalBackend::promote(const Actor& actor, std::string_view from,
                                                  const std::vector<protocol::Hash>& changesets,
                                                  std::string_view to) const {
  // The backend itself is passed on, not just the repository, as promotion works through it.
  return store::promote(*this, actor, from, changesets, to);
}

base::Result<std::vector<InheritOutcome>> LocalBackend::refresh(const Actor& actor,
                                                                std::string_view ws) const {
  return store::refresh(*this, actor, ws);
}

base::Result<std::vector<protocol::StitchRecord>> LocalBackend::list_stitches(
    std::string_view ws) const {
  return list_stitch_records(*repo_, ws);
}

base::Result<ChangeRequestRecords> LocalBackend::list_change_requests(std::string_view ws) const {
  return list_change_request_records(*repo_, ws);
}

base::Result<protocol::IntegrationGroup> LocalBackend::get_integration(std::string_view ws,
                                                                       const base::Uuid& id) const {
  return load_integration_group(*repo_, ws, id);
}

base::Result<RecordedIntegration> LocalBackend::record_integration(
    const Actor& actor, const IntegrationRequest& request) const {
  return store::record_integration(*this, *repo_, actor, request);
}

base::Result<protocol::local::ChangeRequestRecord> LocalBackend::resolve_change_request(
    const Actor& actor, std::string_view ws, const base::Uuid& id,
    const protocol::ResolutionChoice& choice,
    const std::optional<protocol::Hash>& draft_before) const {
  std::optional<protocol::local::ChangeRequestRecord> record =
      NORLE_TRY(store::resolve_change_request(*repo_, actor, ws, id, choice, draft_before));
  // The store function reports an unknown id as empty, and callers of the backend get an error
  // naming the id and the workstream instead.
  if (!record) {
    return base::Error("change request " + id.short_form() + " not found in '" + std::string(ws) +
                       "'");
  }
  return std::move(*record);
}

base::Status LocalBackend::clear_change_request_choice(const Actor&, std::string_view ws,
                                                       const base::Uuid& id) const {
  // The returned flag is dropped on purpose: clearing a choice on an unknown id counts as done,
  // while read and save errors still come through.
  NORLE_TRY(clear_stored_change_request_choice(*repo_, ws, id));
  return base::ok_status();
}

base::Result<std::vector<protocol::oplog::OpLogEntry>> LocalBackend::read_oplog() const {
  return store::read_oplog(*repo_);
}

base::Result<protocol::oplog::OpLogEntry> LocalBackend::append_oplog(
    const Actor& actor, protocol::oplog::Action action) const {
  return append_oplog_as(*repo_, actor, std::move(action));
}

}  // namespace norle::store
