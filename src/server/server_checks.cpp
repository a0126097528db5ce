#include "server_checks.h"

#include <utility>

#include "norle/engine/canonical_ops.h"
#include "norle/store/checkout/checkout_paths.h"

namespace norle::server {

using protocol::short_hash;

base::Result<protocol::WorkstreamState> check_server_state(const protocol::Hash& expected,
                                                           protocol::StateFiles files) {
  base::Result<protocol::WorkstreamState> built =
      protocol::WorkstreamState::new_checked(std::move(files));
  if (!built) {
    return std::move(built).error().context("the Norle server sent an invalid state " +
                                            short_hash(expected));
  }
  if (base::Status paths = store::check_state_paths(*built); !paths) {
    return std::move(paths).error().context("the Norle server sent state " + short_hash(expected) +
                                            " with an unsafe path");
  }
  if (built->id != expected) {
    return base::Error("the Norle server sent state " + short_hash(built->id) + " for " +
                       short_hash(expected));
  }
  return built;
}

base::Status check_server_changeset(const protocol::Changeset& changeset) {
  return engine::check_canonical_ops(changeset).with_context(
      [&] { return "the Norle server sent an invalid changeset " + short_hash(changeset.id); });
}

}  // namespace norle::server
