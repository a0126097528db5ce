/*
 * Splits a repository backend's work between two places: identity and blob transfers go over the
 * shared server connection, while the operation log is read and written in the local checkout. The
 * user's name is held here after the first successful answer, so later calls need no request.
 */
#include "norle/server/remote_backend.h"

#include <utility>

#include "norle/store/local/integration_recording.h"
#include "norle/store/local/oplog.h"
#include "norle/store/objects/fs_store.h"

namespace norle::server {
base::Error unexpected_reply_error(const protocol::NorleResponse& reply) {
  return base::Error(protocol::unexpected_reply_text(reply));
}

RemoteBackend::RemoteBackend(std::shared_ptr<const store::Repo> repo, ConnectionPtr connection)
    : repo_(std::move(repo)), connection_(std::move(connection)) {}

base::Result<std::string> RemoteBackend::user() const {
  if (std::optional<std::string> known = user_.get()) return std::move(*known);
  // A failure returns from here before user_ is set, so it is not remembered and the next call
  // asks the server again.
  std::string asked = NORLE_TRY(connection_->whoami_identity());
  user_.set(asked);
  return asked;
}

std::string RemoteBackend::describe() const {
  return "server " + connection_->settings().server_url;
}

base::Result<BlobTexts> RemoteBackend::upload_missing_blobs(
    std::span<const protocol::Operation> ops) const {
  // The temporary FsStore lives until the whole upload has returned.
  return server::upload_missing_blobs(*connection_, store::FsStore(repo_->objects_dir()), ops);
}

base::Status RemoteBackend::put_blobs(BlobTexts texts) const {
  return server::put_blobs(*connection_, std::move(texts));
}

void RemoteBackend::set_allowed_secrets(std::vector<std::string> paths) {
  connection_->set_allowed_secrets(std::move(paths));
}

base::Result<store::RecordedIntegration> RemoteBackend::record_integration(
    const store::Actor& actor, const store::IntegrationRequest& request) const {
  // The store code gets this object as well as the Repo, so it can go through the backend where it
  // needs to.
  return store::record_integration(*this, *repo_, actor, request);
}

base::Result<std::vector<protocol::oplog::OpLogEntry>> RemoteBackend::read_oplog() const {
  return store::read_oplog(*repo_);
}

base::Result<protocol::oplog::OpLogEntry> RemoteBackend::append_oplog(
    const store::Actor& actor, protocol::oplog::Action action) const {
  return store::append_oplog_as(*repo_, actor, std::move(action));
}

}  // namespace norle::server
