// The remote backend's workstream operations: listing, testing, creating,
// archiving and restoring workstreams on the server. Deleting is refused:
// the server keeps every workstream.
#include <string>
#include <utility>

#include "connection_errors.h"
#include "norle/server/remote_backend.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

// A failed request is returned as its own error, and a reply of another kind becomes an
// unexpected-reply error. The list is moved out of the local reply.
base::Result<std::vector<protocol::WorkstreamInfo>> listed_workstreams(ServerConnection &connection,
                                                                       bool archived) {
  protocol::NorleResponse reply =
      NORLE_TRY(connection.request(protocol::NorleRequest{rq::ListWorkstreams{archived}}));
  auto *listed = std::get_if<rs::Workstreams>(&reply.v);
  if (listed == nullptr) return unexpected_reply_error(reply);
  return std::move(listed->workstreams);
}

// The description in a `workstream` reply to `request`.
base::Result<protocol::WorkstreamInfo> workstream_reply(ServerConnection &connection,
                                                        protocol::NorleRequest request) {
  protocol::NorleResponse reply = NORLE_TRY(connection.request(std::move(request)));
  auto *described = std::get_if<rs::Workstream>(&reply.v);
  if (described == nullptr) return unexpected_reply_error(reply);
  return std::move(described->workstream);
}

}  // namespace

// Syncs the workstreams one by one in the order of the server's list. The first failure ends the
// call with that error, so the caller gets the full list or none of it.
base::Result<std::vector<protocol::WorkstreamMeta>> RemoteBackend::list_workstreams(
    bool include_archived) const {
  const std::vector<protocol::WorkstreamInfo> infos =
      NORLE_TRY(listed_workstreams(*connection_, include_archived));
  std::vector<protocol::WorkstreamMeta> metas;
  metas.reserve(infos.size());
  for (const protocol::WorkstreamInfo &info : infos) {
    // Passing the listed description along spares a separate request for it.
    metas.push_back(NORLE_TRY(sync_workstream(info.slug, &info)));
  }
  return metas;
}

// Built from the listing alone: one request and no sync, so it costs the same number of requests
// however many workstreams there are.
base::Result<std::vector<store::ActiveWorkstream>> RemoteBackend::list_active_workstreams() const {
  std::vector<protocol::WorkstreamInfo> infos = NORLE_TRY(listed_workstreams(*connection_, false));
  std::vector<store::ActiveWorkstream> active;
  active.reserve(infos.size());
  for (protocol::WorkstreamInfo &info : infos) {
    active.push_back({std::move(info.slug), std::move(info.parent), info.head});
  }
  return active;
}

// Tells a definite "no" from a failure to find out: false means that the server answered and does
// not have the workstream, while other failures come back as errors.
base::Result<bool> RemoteBackend::workstream_exists(std::string_view ws) const {
  // A synced workstream is known to exist, so no request is needed.
  if (is_synced(ws)) return true;
  prefetch_workstream(ws);
  ReplyResult reply =
      connection_->request(protocol::NorleRequest{rq::GetWorkstream{std::string(ws)}});
  if (!reply) {
    const std::optional<protocol::ErrorCode> code = server_error_code(reply.error());
    // A name the server rejects as malformed cannot belong to a workstream, so BadRequest counts
    // as "no" just like NotFound. Unavailable, for example, is passed on as an error.
    if (code == protocol::ErrorCode::BadRequest || code == protocol::ErrorCode::NotFound) {
      return false;
    }
    return std::move(reply).error();
  }
  auto *described = std::get_if<rs::Workstream>(&reply->v);
  if (described == nullptr) return unexpected_reply_error(*reply);
  // The description is already here, so it is used to sync and later reads need not ask again. If
  // the sync fails, the call fails too, even though the workstream exists.
  NORLE_TRY(sync_workstream(ws, &described->workstream));
  return true;
}

base::Result<protocol::WorkstreamMeta> RemoteBackend::create_workstream(
    const store::Actor &, const store::CreateRequest &request) const {
  const protocol::WorkstreamInfo info = NORLE_TRY(workstream_reply(
      *connection_,
      protocol::NorleRequest{rq::CreateWorkstream{
          request.slug, request.parent,
          protocol::WorkstreamSettings{request.settings.ownership, request.settings.inherit}}}));
  // Runs only once the server has accepted, so a refusal leaves the caches as they were. It has to
  // come before the sync, or it would discard what the sync has just stored.
  forget_cached();
  // An error from this sync does not undo the creation: the server has already made the
  // workstream. The slug is taken from the reply, not from the request.
  return sync_workstream(info.slug, &info);
}

// Fails for any name without contacting the server, and points to archiving instead.
base::Status RemoteBackend::delete_workstream(const store::Actor &, std::string_view ws) const {
  const std::string name(ws);
  return base::Error("Workstreams live on the Norle server and are never deleted ('" + name +
                     "' stays; 'norle workstream remove " + name + "' archives it).");
}

base::Result<store::ArchiveReport> RemoteBackend::archive_workstream(const store::Actor &,
                                                                     std::string_view ws,
                                                                     bool force) const {
  // `force` is handed on as given; whether the archiving may go ahead is the server's decision.
  protocol::NorleResponse reply = NORLE_TRY(
      connection_->request(protocol::NorleRequest{rq::ArchiveWorkstream{std::string(ws), force}}));
  auto *archived = std::get_if<rs::WorkstreamArchived>(&reply.v);
  if (archived == nullptr) return unexpected_reply_error(reply);
  forget_cached();
  store::ArchiveReport report;
  // As after creating, the caches are dropped first and the workstream is then synced from the
  // description in the reply.
  report.workstream = NORLE_TRY(sync_workstream(archived->workstream.slug, &archived->workstream));
  report.unpromoted = archived->unpromoted;
  // The reply lists the closed requests, closed suggestions and released claims themselves; the
  // report keeps only how many there were.
  report.closed_change_requests = archived->closed_change_requests.size();
  report.closed_suggestions = archived->closed_suggestions.size();
  report.released_claims = archived->released_claims.size();
  return report;
}

base::Result<protocol::WorkstreamMeta> RemoteBackend::restore_workstream(
    const store::Actor &, std::string_view ws) const {
  const protocol::WorkstreamInfo info = NORLE_TRY(workstream_reply(
      *connection_, protocol::NorleRequest{rq::RestoreWorkstream{std::string(ws)}}));
  // Without this, the record cached while the workstream was archived could still be used.
  forget_cached();
  return sync_workstream(info.slug, &info);
}

}  // namespace norle::server
