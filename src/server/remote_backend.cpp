#include "norle/server/remote_backend.h"

#include <utility>

#include "norle/engine/fs_store.h"
#include "norle/store/integration_recording.h"
#include "norle/store/oplog.h"

namespace norle::server {
namespace {

// The operations the server side does not answer yet.
base::Error not_available(std::string_view operation) {
  return base::Error(std::string(operation) + " is not available through the server yet");
}

}  // namespace

base::Error unexpected_reply_error(const protocol::NorleResponse& reply) {
  return base::Error(protocol::unexpected_reply_text(reply));
}

RemoteBackend::RemoteBackend(std::shared_ptr<const store::Repo> repo, ConnectionPtr connection)
    : repo_(std::move(repo)), connection_(std::move(connection)) {}

base::Result<std::string> RemoteBackend::user() const {
  if (std::optional<std::string> known = user_.get()) return std::move(*known);
  std::string asked = NORLE_TRY(connection_->whoami_identity());
  user_.set(asked);
  return asked;
}

std::string RemoteBackend::describe() const {
  return "server " + connection_->settings().server_url;
}

base::Result<store::StitchResult> RemoteBackend::submit_stitch(
    const store::Actor&, std::string_view, const protocol::Changeset&, const protocol::Origin&,
    const std::vector<base::Uuid>&) const {
  return not_available("submit_stitch");
}

base::Result<BlobTexts> RemoteBackend::upload_missing_blobs(
    std::span<const protocol::Operation> ops) const {
  return server::upload_missing_blobs(*connection_, engine::FsStore(repo_->objects_dir()), ops);
}

base::Status RemoteBackend::put_blobs(BlobTexts texts) const {
  return server::put_blobs(*connection_, std::move(texts));
}

void RemoteBackend::set_allowed_secrets(std::vector<std::string> paths) {
  connection_->set_allowed_secrets(std::move(paths));
}

base::Status RemoteBackend::close_integrations(const store::Actor&, std::string_view,
                                               const std::vector<base::Uuid>&) const {
  return not_available("close_integrations");
}

base::Result<store::PromoteReport> RemoteBackend::promote(const store::Actor&, std::string_view,
                                                          const std::vector<protocol::Hash>&,
                                                          std::string_view) const {
  return not_available("promote");
}

base::Result<std::vector<store::InheritOutcome>> RemoteBackend::refresh(const store::Actor&,
                                                                        std::string_view) const {
  return not_available("refresh");
}

base::Result<std::vector<protocol::StitchRecord>> RemoteBackend::list_stitches(
    std::string_view) const {
  return not_available("list_stitches");
}

base::Result<store::ChangeRequestRecords> RemoteBackend::list_change_requests(
    std::string_view) const {
  return not_available("list_change_requests");
}

base::Result<protocol::IntegrationGroup> RemoteBackend::get_integration(std::string_view,
                                                                        const base::Uuid&) const {
  return not_available("get_integration");
}

base::Result<store::RecordedIntegration> RemoteBackend::record_integration(
    const store::Actor& actor, const store::IntegrationRequest& request) const {
  return store::record_integration(*this, *repo_, actor, request);
}

base::Result<protocol::local::ChangeRequestRecord> RemoteBackend::resolve_change_request(
    const store::Actor&, std::string_view, const base::Uuid&, const protocol::ResolutionChoice&,
    const std::optional<protocol::Hash>&) const {
  return not_available("resolve_change_request");
}

base::Status RemoteBackend::clear_change_request_choice(const store::Actor&, std::string_view,
                                                        const base::Uuid&) const {
  return not_available("clear_change_request_choice");
}

base::Result<std::vector<protocol::oplog::OpLogEntry>> RemoteBackend::read_oplog() const {
  return store::read_oplog(*repo_);
}

base::Result<protocol::oplog::OpLogEntry> RemoteBackend::append_oplog(
    const store::Actor& actor, protocol::oplog::Action action) const {
  return store::append_oplog_as(*repo_, actor, std::move(action));
}

}  // namespace norle::server
