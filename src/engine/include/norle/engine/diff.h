// The operations that turn a workstream state into given file contents.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

// The operations that, applied in order to `base`, give exactly `contents`
// (every path of the new tree with its bytes; a base path missing from it is
// deleted). In this order: file moves (same bytes under a new path); per
// changed file, in key order, its symbol operations or its replacement;
// deletions; creations. Symbol operations of a segment list come as its
// removals, then its renames and edits (a container's edit followed by its
// children's operations), then its additions and moves in the new order.
// A leaf symbol that left one changed file and appeared with the same text
// in another is one SymbolMove. A file that cannot be compared by symbol is
// a SymbolEdit of its "<file>" pseudo-symbol, or FileDelete and FileCreate
// when a blob is involved. Created files always carry their bytes as a
// blob, which is stored along with the blob of every non-text file. No
// operation carries a seen_hash.
//
// Fails with the ApplyError of a refused path, of reading a gone blob file,
// or of storing a blob; blobs already stored stay.
base::Result<std::vector<protocol::Operation>> diff_states(const protocol::WorkstreamState& base,
                                                           const Contents& contents,
                                                           const ObjectStore& store);
// diff_states over bytes the caller keeps alive.
base::Result<std::vector<protocol::Operation>> diff_views(const protocol::WorkstreamState& base,
                                                          const ContentViews& contents,
                                                          const ObjectStore& store);
// diff_views of a new tree that also holds the `known` files (keys apart
// from those of `contents`), with the operations their bytes would give: a
// known file that the base lacks and that continues no moved base file is
// the creation of its blob, neither rendered, hashed nor stored again; any
// other is rendered and compared as bytes.
base::Result<std::vector<protocol::Operation>> diff_views(const protocol::WorkstreamState& base,
                                                          const ContentViews& contents,
                                                          const KnownFiles& known,
                                                          const ObjectStore& store);

// Base symbols that moved to another file: the per-file diff leaves them.
using MovedOutIds = std::set<protocol::SymbolId>;
// A symbol that arrived from another file, by its id there and the body
// hash of its segment there.
struct MovedInSymbol {
  protocol::SymbolId id;
  protocol::Hash body_hash;
};
// Position in a new top-level segment list to the symbol that moved there.
using MovedIn = std::map<std::size_t, MovedInSymbol>;

// Appends the operations that turn the segment list `old_list` of file
// `file` into `new_list`, both inside `parent` (none at the top level),
// descending into containers kept on both sides.
void diff_segments(const std::vector<protocol::Segment>& old_list,
                   const std::vector<protocol::Segment>& new_list, std::string_view file,
                   const std::optional<protocol::SymbolId>& parent, const MovedOutIds& moved_out,
                   const MovedIn& moved_in, std::vector<protocol::Operation>& ops);

}  // namespace norle::engine
