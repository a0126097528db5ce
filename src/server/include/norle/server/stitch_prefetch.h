// Whether the replies that travelled with a norled stitch are current: the
// follow-up sync may then take them instead of asking the server again.
#pragma once

#include <string_view>

#include "norle/protocol/values/hash.h"
#include "norle/server/retry.h"

namespace norle::server {

// True when the pairs show `ws` at `head` after the stitch: no
// get_workstream reply of `ws` names another head and at least one names
// this one, and every changes_since reply of `ws` is a last page (more
// false) with at least one change whose last entry ends at `head`. An
// error to a get_workstream, or a reply of another kind, is passed over; to
// a changes_since it fails the check. Pairs of other requests and of other
// workstreams are passed over.
bool prefetch_shows_head(std::string_view ws, const protocol::Hash& head,
                         const PrefetchedReplies& pairs);

}  // namespace norle::server
