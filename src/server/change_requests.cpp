// The remote backend's change requests: the server's list of a workstream's
// change requests (read once per backend object), the choices kept in
// pending_choices.json until the server is told, and the stitches held
// back by open change requests.
#include <algorithm>
#include <string>
#include <utility>

#include "change_request_records.h"
#include "norle/protocol/records/oplog.h"
#include "norle/server/remote_backend.h"
#include "norle/store/local/change_request_texts.h"
#include "norle/store/local/integration_closing.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "pending_choices.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

}  // namespace

// The mutex guards crs_ only and is not held during the request, so a slow server does not block
// readers of cached lists. Two threads that both miss may therefore both ask, and the later answer
// replaces the earlier one.
base::Result<std::vector<protocol::ChangeRequestRecord>> RemoteBackend::read_cached_change_requests(
    std::string_view ws) const {
  {
    std::lock_guard lock(crs_mutex_);
    if (auto known = crs_.find(ws); known != crs_.end()) return known->second;
  }
  protocol::NorleResponse reply = NORLE_TRY(connection_->request(
      protocol::NorleRequest{rq::ListChangeRequests{std::string(ws), std::nullopt, std::nullopt}}));
  auto* listed = std::get_if<rs::ChangeRequests>(&reply.v);
  // Leaving before the cache is written means the next call asks the server again.
  if (listed == nullptr) return unexpected_reply_error(reply);
  std::lock_guard lock(crs_mutex_);
  // The cache takes its copy first, because the return below moves the items away.
  crs_.insert_or_assign(std::string(ws), listed->items);
  return std::move(listed->items);
}

base::Result<std::vector<base::Uuid>> RemoteBackend::group_change_requests(
    std::string_view ws, const base::Uuid& group) const {
  const std::vector<protocol::ChangeRequestRecord> records =
      NORLE_TRY(read_cached_change_requests(ws));
  std::vector<base::Uuid> ids;
  for (const protocol::ChangeRequestRecord& record : records) {
    // The state tested is the server's own. A request with a choice still pending counts as open
    // here, though list_change_requests shows it resolved.
    if (is_open_request(record.request) &&
        store::integration_group_id(ws, record.origin) == group) {
      ids.push_back(record.request.id);
    }
  }
  return ids;
}

base::Result<std::vector<protocol::StitchRecord>> RemoteBackend::list_stitches(
    std::string_view ws) const {
  const std::vector<protocol::ChangeRequestRecord> records =
      NORLE_TRY(read_cached_change_requests(ws));
  std::vector<protocol::StitchRecord> stitches = waiting_promotions(records, ws);
  std::vector<protocol::StitchRecord> local = NORLE_TRY(store::list_stitch_records(*repo_, ws));
  // Server entries come first and local ones follow, with no sorting by time and no removal of
  // duplicates.
  stitches.insert(stitches.end(), std::make_move_iterator(local.begin()),
                  std::make_move_iterator(local.end()));
  return stitches;
}

base::Result<store::ChangeRequestRecords> RemoteBackend::list_change_requests(
    std::string_view ws) const {
  // Reading gives a plain value, not a Result: a file that does not load counts as empty, so the
  // listing still works.
  const PendingChoices pending = read_pending_choices(repo_->dir());
  const std::vector<protocol::ChangeRequestRecord> records =
      NORLE_TRY(read_cached_change_requests(ws));
  store::ChangeRequestRecords out = local_change_requests_of(records, pending);
  store::ChangeRequestRecords local = NORLE_TRY(store::list_change_request_records(*repo_, ws));
  out.insert(out.end(), std::make_move_iterator(local.begin()),
             std::make_move_iterator(local.end()));
  return out;
}

base::Result<protocol::local::ChangeRequestRecord> RemoteBackend::resolve_change_request(
    const store::Actor& actor, std::string_view ws, const base::Uuid& id,
    const protocol::ResolutionChoice& choice,
    const std::optional<protocol::Hash>& draft_before) const {
  std::optional<protocol::local::ChangeRequestRecord> local =
      NORLE_TRY(store::resolve_change_request(*repo_, actor, ws, id, choice, draft_before));
  // A value means the id belonged to a local record and the store has dealt with it. The server's
  // list and the pending file are then left alone.
  if (local) return std::move(*local);

  const std::vector<protocol::ChangeRequestRecord> records =
      NORLE_TRY(read_cached_change_requests(ws));
  auto found = std::find_if(records.begin(), records.end(),
                            [&](const auto& record) { return record.request.id == id; });
  // The id is checked before anything is written, so an unknown one leaves no entry in the file or
  // the log.
  if (found == records.end()) {
    return base::Error("change request " + id.short_form() + " not found in '" + std::string(ws) +
                       "'");
  }
  // Filled inside the update, so the returned record is built from the same map that was just
  // changed, without reading the file again.
  PendingChoices updated;
  NORLE_TRY(update_pending_choices(*repo_, [&](PendingChoices& pending) {
    pending.insert_or_assign(id, choice);
    updated = pending;
  }));
  // Logged only after the choice is kept. If the append itself fails, the caller gets an error
  // although the choice is already in the file.
  NORLE_TRY(store::append_oplog_as(
      *repo_, actor,
      protocol::oplog::Action{protocol::oplog::Action::ChangeRequestResolved{
          std::string(ws), id, store::resolution_choice_text(choice), draft_before}}));
  return local_change_request_of(*found, updated);
}

base::Status RemoteBackend::clear_change_request_choice(const store::Actor&, std::string_view ws,
                                                        const base::Uuid& id) const {
  // True means a local record's choice was cleared, and the pending file needs no change.
  if (NORLE_TRY(store::clear_stored_change_request_choice(*repo_, ws, id))) {
    return base::ok_status();
  }
  // Erasing an id that is not there is harmless, and the update still goes ahead. Neither the
  // server's list nor the id's existence is checked.
  return update_pending_choices(*repo_, [&](PendingChoices& pending) { pending.erase(id); });
}

}  // namespace norle::server
