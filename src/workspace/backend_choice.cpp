/*
 * Picks the backend from the checkout's mode and, in server mode, wraps the remote backend so that
 * one object answers both as the repository backend and as RemoteSide.
 */
#include "backend_choice.h"

#include <utility>

#include "norle/config/settings.h"
#include "norle/server/connection_pool.h"
#include "norle/server/connection_task.h"
#include "norle/server/remote_backend.h"
#include "norle/server/server_settings.h"
#include "norle/store/local/local_backend.h"

namespace norle::workspace {
namespace {

// The server backend with the questions a workspace asks only in server
// mode.
class ServerModeBackend final : public server::RemoteBackend, public RemoteSide {
 public:
  using server::RemoteBackend::RemoteBackend;

  // The qualified name calls the inherited version; a plain user() would call this override again
  // without end.
  base::Result<std::string> user() const override { return server::RemoteBackend::user(); }
  std::optional<protocol::Hash> cached_synced_head(std::string_view ws) const override {
    return server::RemoteBackend::cached_synced_head(ws);
  }
  void forget_cached() const override { server::RemoteBackend::forget_cached(); }
  void prefetch_state(const protocol::Hash& id) const override {
    if (!store::has_state(repo(), id)) (void)fetch_state(id);
  }
};

}  // namespace

base::Result<OpenedBackend> open_backend(std::shared_ptr<const store::Repo> repo) {
  const bool server_mode = NORLE_TRY(config::repo_mode(repo->root()));
  // Local mode returns before the server settings are resolved, so it needs none of them.
  if (!server_mode) return OpenedBackend{std::make_unique<store::LocalBackend>(std::move(repo))};
  server::ServerSettings settings = NORLE_TRY(server::resolve_server_settings(repo->root()));
  server::ConnectionPtr connection =
      NORLE_TRY(server::connect_server(std::move(settings), server::run_server_connection));
  auto backend = std::make_unique<ServerModeBackend>(std::move(repo), std::move(connection));
  // Taken before the move below, which empties backend. Moving a unique_ptr leaves the object
  // where it is, so the pointer stays good for as long as the returned backend lives.
  const RemoteSide* remote = backend.get();
  return OpenedBackend{std::move(backend), remote};
}

}  // namespace norle::workspace
