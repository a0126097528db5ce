// Recording integration groups and their change requests in the local
// store, each side stamped with who made that version and why. The server
// backend records through the same functions, reading workstreams, states
// and changesets through its own interface. No lock is taken here.
#pragma once

#include <span>

#include "norle/base/error.h"
#include "norle/engine/newer_work.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/symbol_version.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/repo_backend.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// The version was made by `changeset`: its id, author, agent, intent and
// why.
void stamp_symbol_version(protocol::SymbolVersion& version, const protocol::Changeset& changeset);

// Saves one open change-request record per request of `request` (this side
// stamped from the newest of the last 64 history entries that made the
// symbol's current version, the other side from `other_side`), logging
// change_request_opened for each, then the group holding them. Reads that
// only serve the stamps never fail it; a failed get_workstream does. A
// failure part-way leaves the records saved so far and no group.
base::Result<RecordedIntegration> record_integration(const RepoBackend& backend, const Repo& repo,
                                                     const Actor& actor,
                                                     const IntegrationRequest& request);

// Opens one change request per finding of a stitch into `record`'s
// workstream (base: the state before the oldest change the finding rests
// on; this side: `head`; other side: `stitched`), in one group from the
// draft whose other side is the sealed changeset. The saved records.
base::Result<ChangeRequestRecords> integrate_stitch_conflicts(
    const RepoBackend& backend, const Repo& repo, const Actor& actor,
    const protocol::WorkstreamMeta& record, const protocol::Changeset& sealed,
    const protocol::WorkstreamState& head, const protocol::WorkstreamState& stitched,
    std::span<const engine::DescribedFinding> findings);

}  // namespace norle::store
