// The checks of what the Norle server sends before any of it is stored: a
// state is rebuilt from its files and its paths and id compared, a
// changeset's operations must be canonical.
#pragma once

#include "norle/base/error.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::server {

// The state of `files`, checked in this order: every entry
// (WorkstreamState::new_checked), every key against the checkout's path
// rule, then its id against `expected`. Fails with "the Norle server sent
// an invalid state <expected>: <reason>", "the Norle server sent state
// <expected> with an unsafe path: <reason>" or "the Norle server sent state
// <actual> for <expected>" (ids in their short form).
base::Result<protocol::WorkstreamState> check_server_state(const protocol::Hash& expected,
                                                           protocol::StateFiles files);

// Fails with "the Norle server sent an invalid changeset <id>: <reason>"
// unless every operation is in canonical form. The id is not compared
// with the content here: storing the changeset does that.
base::Status check_server_changeset(const protocol::Changeset& changeset);

}  // namespace norle::server
