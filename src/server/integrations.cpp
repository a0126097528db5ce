// Integration groups through the server: a group recorded here is read and
// closed in the local store; one the server opened is made from its change
// requests, and closed by telling the server each of them is resolved.
#include <algorithm>
#include <string>
#include <utility>

#include "change_request_records.h"
#include "connection_errors.h"
#include "norle/base/time.h"
#include "norle/engine/carry_changes.h"
#include "norle/server/remote_backend.h"
#include "norle/store/local/integration_closing.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/objects/fs_store.h"
#include "pending_choices.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;

// An error that carries no server payload, such as a timeout, gives false, so only the server's
// own Conflict refusal counts.
bool is_conflict(const base::Error& error) {
  const protocol::ServerError* refused = as_server_error(error);
  return refused != nullptr && refused->code == protocol::ErrorCode::Conflict;
}

}  // namespace

// Works through the ids one at a time and stops at the first error other than a conflict: ids
// before it stay resolved on the server, ids after it are never sent. An empty list returns before
// the user name is asked for.
base::Status RemoteBackend::resolve_change_requests(const store::Actor& actor, std::string_view ws,
                                                    const std::vector<base::Uuid>& ids) const {
  if (ids.empty()) return base::ok_status();
  const std::string author = NORLE_TRY(user());
  for (const base::Uuid& id : ids) {
    // Forgotten before each sync, so that base_head below is not taken from what was cached for
    // the previous id.
    forget_cached();
    const protocol::WorkstreamMeta meta = NORLE_TRY(sync_workstream(ws));
    // Has no operations, as it only carries the resolution; the new change_id per id keeps two
    // resolutions in one call distinct.
    protocol::Changeset empty = protocol::Changeset::create({
        .change_id = base::Uuid::new_v4(),
        .base_head = meta.head,
        .author = author,
        .agent = actor.agent,
        .intent = "resolve change request",
        .created_at = base::Timestamp::now(),
    });
    ReplyResult reply = connection_->request(protocol::NorleRequest{
        rq::ResolveChangeRequest{id, {protocol::Resolution::Stitch{std::move(empty), {}, false}}}});
    // A conflict falls through and is treated like success, so the saved choice goes too. Any
    // other error returns before the erase and keeps it.
    if (!reply && !is_conflict(reply.error())) return std::move(reply).error();
    NORLE_TRY(update_pending_choices(*repo_, [&](PendingChoices& pending) { pending.erase(id); }));
  }
  forget_cached();
  return base::ok_status();
}

// Local groups are closed during the walk, while server requests are only collected and sent after
// it. A failed lookup of a later group therefore leaves earlier local groups closed and nothing
// sent.
base::Status RemoteBackend::close_integrations(const store::Actor& actor, std::string_view ws,
                                               const std::vector<base::Uuid>& group_ids) const {
  std::vector<base::Uuid> on_server;
  for (const base::Uuid& group : group_ids) {
    if (store::load_integration_group(*repo_, ws, group)) {
      NORLE_TRY(store::close_integration_groups(*repo_, ws, {group}, std::nullopt));
      continue;
    }
    std::vector<base::Uuid> ids = NORLE_TRY(group_change_requests(ws, group));
    on_server.insert(on_server.end(), ids.begin(), ids.end());
  }
  return resolve_change_requests(actor, ws, on_server);
}

// A group recorded locally is returned as stored. Otherwise the group is put together on each call
// from the change requests, and nothing is saved.
base::Result<protocol::IntegrationGroup> RemoteBackend::get_integration(
    std::string_view ws, const base::Uuid& id) const {
  if (base::Result<protocol::IntegrationGroup> local =
          store::load_integration_group(*repo_, ws, id)) {
    return std::move(*local);
  }
  const std::vector<protocol::ChangeRequestRecord> records =
      change_requests_in_group(NORLE_TRY(read_cached_change_requests(ws)), ws, id);
  if (records.empty()) {
    return base::Error("integration " + id.short_form() + " not found in '" + std::string(ws) +
                       "'");
  }
  const protocol::WorkstreamMeta meta = NORLE_TRY(sync_workstream(ws));
  // Origin and creation time are taken from this record alone, so created_at is that of the first
  // listed request.
  const protocol::ChangeRequestRecord& first = records.front();
  protocol::IntegrationGroup group;
  group.id = id;
  group.workstream = std::string(ws);
  group.origin = group_origin_of(first.origin);
  group.this_state = meta.head;
  // Stays true for origins other than a promotion and for a stitch absent from the source's
  // history; it turns false only once clean_ops is filled.
  group.clean_applied = true;
  for (const protocol::ChangeRequestRecord& record : records) {
    group.change_requests.push_back(record.request.id);
    // One open request is enough: an open and a resolved one give an open group.
    group.open = group.open || is_open_request(record.request);
  }
  group.created_at = first.created_at;

  const auto* promotion = std::get_if<protocol::ChangeRequestOrigin::Promotion>(&first.origin.v);
  if (promotion == nullptr) return group;
  group.waiting_stitch = promotion->changeset;
  const protocol::WorkstreamMeta source = NORLE_TRY(sync_workstream(promotion->source));
  // The states on either side of this entry delimit what the stitch changed.
  auto entry = std::find_if(source.history.begin(), source.history.end(),
                            [&](const auto& e) { return e.changeset == promotion->changeset; });
  if (entry == source.history.end()) return group;
  const store::SharedState before = NORLE_TRY(read_state(entry->state_before));
  const store::SharedState after = NORLE_TRY(read_state(entry->state_after));
  const store::SharedState here = NORLE_TRY(read_state(group.this_state));
  // All three arguments have the same type, so a swap would compile: the state before the stitch
  // comes first, then this workstream's head, then the state after it.
  engine::CarriedChanges carried = NORLE_TRY(
      engine::carry_changes(*before, *here, *after, store::FsStore(repo_->objects_dir())));
  group.clean_ops = std::move(carried.ops);
  // The operations are only computed here and are not part of this_state.
  group.clean_applied = false;
  return group;
}

}  // namespace norle::server
