// Choosing a checkout's repository backend, and what a workspace asks only
// of a server-mode backend.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/repo_backend.h"
#include "norle/store/objects/repo.h"

namespace norle::workspace {

// The server side's answers beyond the repository backend interface.
class RemoteSide {
 public:
  virtual ~RemoteSide() = default;
  // The user id of the token.
  virtual base::Result<std::string> user() const = 0;
  // The workstream's head as last synced into the server cache; never
  // fails.
  virtual std::optional<protocol::Hash> cached_synced_head(std::string_view ws) const = 0;
  // Empties the cached workstream records, change requests and prefetched
  // replies, so that the next questions go to the server.
  virtual void forget_cached() const = 0;
  // Fetches the state into the checkout's store unless it is there; a
  // state already there is not read. No failure is reported: whoever reads
  // the state later meets it.
  virtual void prefetch_state(const protocol::Hash& id) const = 0;
};

struct OpenedBackend {
  std::unique_ptr<store::RepoBackend> backend;
  // Set in server mode only; points into `backend` (or at it) and lives
  // as long as it.
  const RemoteSide* remote = nullptr;
};

using BackendOpener =
    std::function<base::Result<OpenedBackend>(std::shared_ptr<const store::Repo>)>;

// The backend the checkout's "mode" names: the local store for "local" or
// no mode; for "server", the server backend over a new connection for the
// checkout's settings (its thread starts, but opens no socket until the
// first request). Fails with the configuration's error for an unknown
// mode, and with the settings' refusal (no token) before any connection
// is made.
base::Result<OpenedBackend> open_backend(std::shared_ptr<const store::Repo> repo);

}  // namespace norle::workspace
