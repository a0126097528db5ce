// Carrying the changes between two states onto a third, the change
// requests for what both sides changed differently, and the
// content-derived change-request ids.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/uuid.h"
#include "norle/engine/carry.h"
#include "norle/engine/object_store.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/states/symbol_version.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

struct CarriedChanges {
  // The changes from the base to the source, rewritten to apply to the
  // target; the notes as carry_ops gives them.
  std::vector<protocol::Operation> ops;
  std::vector<ConflictNote> conflicts;
  std::vector<SettledNote> settled;
  // One open request per conflicting symbol whose two versions differ.
  std::vector<protocol::ChangeRequest> requests;
  friend bool operator==(const CarriedChanges&, const CarriedChanges&) = default;
};

template <std::same_as<CarriedChanges> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("CarriedChanges", req("ops", &C::ops), req("conflicts", &C::conflicts),
                   req("settled", &C::settled), req("requests", &C::requests));
}
NORLE_JSON_DECLARE(CarriedChanges);

// The changes from `base` to `source` carried onto `target` (which moved on
// from `base` independently), with a change request for each symbol both
// sides changed to different versions. Fails with the ApplyError of reading
// a changed file of `source` (a blob the store lacks, say) or of the diff;
// conflicts are no failure.
base::Result<CarriedChanges> carry_changes(const protocol::WorkstreamState& base,
                                           const protocol::WorkstreamState& target,
                                           const protocol::WorkstreamState& source,
                                           const ObjectStore& store);

// The keys whose files differ between the states, present in one only or
// with other content, in ascending order. File hashes come through the
// file-hash memo.
std::set<std::string, std::less<>> changed_paths(const protocol::WorkstreamState& x,
                                                 const protocol::WorkstreamState& y);

// The version of `symbol` in `state` as a change request shows it: its
// rendered text and content hash (for the whole-file pseudo-symbol the
// file's bytes as text and its file hash; no text when the bytes cannot be
// read or are not UTF-8). Both absent when the state lacks the symbol.
protocol::SymbolVersion side_text(const protocol::WorkstreamState& state,
                                  const protocol::SymbolId& symbol, const ObjectStore& store);

// One open change request per symbol of the notes (its first note), with
// the versions in base, target (this side) and source (other side); none
// for a symbol whose two sides ended at the same version (equal normalized
// texts, or equal hashes where there is no text).
std::vector<protocol::ChangeRequest> open_change_requests(std::span<const ConflictNote> notes,
                                                          const protocol::WorkstreamState& base,
                                                          const protocol::WorkstreamState& target,
                                                          const protocol::WorkstreamState& source,
                                                          const ObjectStore& store);

// The id of the change request over these versions: a version 8 UUID from
// the first 16 bytes of the BLAKE3 hash, tagged "norle/change-request/v1",
// of the symbol's label, its kind's name and the three texts (a missing
// text as the marker "\0absent"). The sides' hashes take no part.
base::Uuid change_request_id(const protocol::SymbolId& symbol, const protocol::SymbolVersion& base,
                             const protocol::SymbolVersion& this_side,
                             const protocol::SymbolVersion& other_side);

// The same under the tag "norle/server-change-request/v1", with the
// workstream's name first.
base::Uuid server_change_request_id(std::string_view workstream, const protocol::SymbolId& symbol,
                                    const protocol::SymbolVersion& base,
                                    const protocol::SymbolVersion& this_side,
                                    const protocol::SymbolVersion& other_side);

// The symbols of `after` whose signature hash is new or differs from the
// same id's in `before`, in id order, each once.
std::vector<protocol::SymbolId> signature_changes(const protocol::WorkstreamState& after,
                                                  const protocol::WorkstreamState& before);

}  // namespace norle::engine
