// States and changesets read through the remote backend: from the local
// store when it has them, else from the server, checked and stored.
#include <string>
#include <utility>

#include "norle/server/remote_backend.h"
#include "norle/store/objects/state_objects.h"
#include "server_checks.h"

namespace norle::server {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::short_hash;

// A stored state is loaded without any request, and an error from that load is returned as it is:
// the server is asked just when has_state says no.
base::Result<store::SharedState> RemoteBackend::read_state(const protocol::Hash& id) const {
  if (store::has_state(*repo_, id)) return store::load_state(*repo_, id);
  return fetch_state(id);
}

base::Result<protocol::Changeset> RemoteBackend::read_changeset(const protocol::Hash& id) const {
  // A load that fails for whatever reason, not just a missing object, falls through to the server
  // request.
  if (base::Result<protocol::Changeset> stored = store::load_changeset(*repo_, id)) return stored;

  protocol::NorleResponse reply = NORLE_TRY(connection_->request(
      protocol::NorleRequest{rq::GetObjects{protocol::ObjectKindName::Changeset, {id}}}));
  auto* objects = std::get_if<rs::Objects>(&reply.v);
  if (objects == nullptr) return unexpected_reply_error(reply);
  // The reply may carry other changesets as well; they are neither checked nor stored.
  auto sent = std::find_if(objects->changesets.begin(), objects->changesets.end(),
                           [&](const protocol::Changeset& c) { return c.id == id; });
  if (sent == objects->changesets.end()) {
    return base::Error("changeset " + short_hash(id) + " is not on the Norle server");
  }
  // The search compared the id field as sent, so the contents still have to be held against it.
  if (!sent->id_matches()) {
    return base::Error("changeset " + short_hash(id) +
                       " from the Norle server does not match its id");
  }
  // A matching id says nothing about whether the operations are acceptable, so this check must
  // come before the store call.
  NORLE_TRY(check_server_changeset(*sent));
  NORLE_TRY(store::store_changeset(*repo_, *sent));
  return std::move(*sent);
}

}  // namespace norle::server
