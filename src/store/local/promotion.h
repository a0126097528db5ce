// Promotion and refresh in the local store: norled changes copied from one
// workstream into another one stitch at a time, and a workstream taking in
// its parent's newer changes and passing them on to its children. No lock
// is taken here but the operation log's.
#pragma once

#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/backend_results.h"

namespace norle::store {

class LocalBackend;

// Each stitch of `source`, in order, carried from the state it was norled
// on onto the target's head: norled there (the source's entry then lists
// the target in promoted_to), already present, waiting on change requests
// where it collides with the target's own changes, or refused. Both
// workstreams must exist and be active. A stitch not norled in the source
// ends the promotion with an error, after the stitches before it went in.
base::Result<PromoteReport> promote(const LocalBackend& backend, const Actor& actor,
                                    std::string_view source,
                                    const std::vector<protocol::Hash>& stitches,
                                    std::string_view target);

// ws takes in its parent's newer changes and, when it took any, passes them
// on down its tree: ws's outcome first, then its descendants'.
base::Result<std::vector<InheritOutcome>> refresh(const LocalBackend& backend, const Actor& actor,
                                                  std::string_view ws);

}  // namespace norle::store
