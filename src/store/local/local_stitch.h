// Stitching in the local store: a sealed changeset norled into a
// workstream, carried forward when the workstream moved on since it was
// sealed, refused with a reason when it cannot go in, and with the parts
// that would overwrite or undo other people's newer work held back as
// change requests. No lock is taken here but the operation log's.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/uuid.h"
#include "norle/engine/newer_work.h"
#include "norle/protocol/records/origin.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/backend_results.h"

namespace norle::store {

class LocalBackend;

// Norles `sealed` into ws as its next history entry with `origin`, and
// closes the groups `group_ids` with it. The sealed changeset is stored
// first and stays, whatever comes of it. A refusal is a result
// (StitchRejected, logged as rejected); a missing or archived workstream, a
// changeset whose id is not its content hash, and every failure to read or
// write are errors. Only plain stitches go through the newer-work check.
base::Result<StitchResult> norle_stitch(const LocalBackend& backend, const Actor& actor,
                                        std::string_view ws, const protocol::Changeset& sealed,
                                        const protocol::Origin& origin,
                                        const std::vector<base::Uuid>& group_ids);

// The newer work of others (than the actor) that `ops`, taking `head` to
// `stitched`, would overwrite or revert, judged by the last changes of the
// symbols involved in `history`; none when the backend allows reverts.
std::vector<engine::DescribedFinding> find_newer_work(
    const LocalBackend& backend, const Actor& actor,
    std::span<const protocol::local::NorledEntry> history,
    const std::vector<protocol::Operation>& ops, const protocol::WorkstreamState& head,
    const protocol::WorkstreamState& stitched);

}  // namespace norle::store
