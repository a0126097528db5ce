// Who changed a symbol recently: the newest entries of a workstream's
// history that changed each symbol of interest, with the changeset, its
// author and agent, and the symbol's versions before and after.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "norle/engine/newer_work.h"
#include "norle/protocol/records/decision_anchor.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/repo_backend.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

struct ChangedSymbols {
  // Each symbol's changes, newest first: who made it, the symbol's versions
  // in the entry's states before and after (none where it did not exist),
  // and the entry's changeset. A symbol without a change has no key.
  engine::SymbolHistory changes;
  // False when a state, a file state or a changeset could not be read; some
  // changes may then be missing.
  bool complete = true;
};

// Only this many of the newest history entries are searched.
inline constexpr std::size_t kHistorySearchDepth = 64;

// The changes of `symbols` made by the entries of `history` (oldest first),
// walked from the newest back and stopping at the entry that leaves the
// state `stop` (or that starts from it), after kHistorySearchDepth entries,
// or once every symbol holds `limit` changes. An entry counts for a symbol
// when the symbol's whole hash (or its presence) differs between the
// entry's two states; a file's states are only opened when the file's hash
// differs. Every state, file and changeset is read at most once. Never
// fails: what cannot be read makes the result incomplete, as does a stop
// state that is never met.
ChangedSymbols symbols_changed_since(const RepoBackend& backend, const Repo& repo,
                                     std::span<const protocol::local::NorledEntry> history,
                                     const std::set<protocol::SymbolId>& symbols,
                                     const std::optional<protocol::Hash>& stop, std::size_t limit);

// The anchors in order without those whose label came before.
std::vector<protocol::Anchor> dedupe_symbols_by_label(std::vector<protocol::Anchor> records);

}  // namespace norle::store
