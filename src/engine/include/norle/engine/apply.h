// Applying operations: the state that results from performing a list of
// operations in order on a workstream state.
#pragma once

#include <span>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

// The state `ops` make of `state`, or the first ApplyError met: the paths
// are made canonical first (a refused path fails before any operation
// runs), then each operation is checked against the working state (its
// file or symbol exists, nothing is in the way, the hash it was made
// against matches) and performed. Every file whose segments an operation
// edited is segmented again once at the end, against its version in
// `state`, so symbols that existed before keep their ids.
//
// `state` is left as it was and unchanged files stay shared with it; blobs
// are read from `store` (a created file's, a moved file's). No partial
// result survives a failure. Thread-safe over a shared input state.
base::Result<protocol::WorkstreamState> apply_ops(const protocol::WorkstreamState& state,
                                                  std::span<const protocol::Operation> ops,
                                                  const ObjectStore& store);
// The same where a FileCreate of a `known` file's blob at its key takes the
// known file's state, its blob neither read nor checked again.
base::Result<protocol::WorkstreamState> apply_ops(const protocol::WorkstreamState& state,
                                                  std::span<const protocol::Operation> ops,
                                                  const ObjectStore& store,
                                                  const KnownFiles& known);

}  // namespace norle::engine
