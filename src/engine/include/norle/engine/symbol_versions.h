// Versions of single symbols, and the symbols that changed between two
// workstream states.
//
// A symbol's version is the content hash of its segment (own text, footer
// and every child) as `whole` and its body hash (own text and footer) as
// `body`; the whole-file pseudo-symbol of a file has the file hash in both.
// A symbol a file or state does not hold has no version.
//
// All functions are pure, never fail and leave their arguments unchanged.
// Maps keyed by SymbolId iterate in SymbolId order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

using protocol::SeenVersion;

using SymbolVersions = std::map<protocol::SymbolId, SeenVersion>;
// Canonical file keys in byte order.
using FileKeys = std::set<std::string, std::less<>>;

// One symbol that differs between an earlier and a later state; at least
// one side is present. `replaced_in_place` is only set on a removal: a
// symbol added in the same file took the removed one's place (a rename, at
// this level).
struct SymbolChange {
  protocol::SymbolId symbol;
  std::optional<SeenVersion> before;
  std::optional<SeenVersion> after;
  bool replaced_in_place = false;

  friend bool operator==(const SymbolChange&, const SymbolChange&) = default;
};

// The version of `id` in `file` (may be null): the file hash twice for the
// pseudo-symbol, else the hashes of the first segment in pre-order with
// that id; none when there is no such segment or no file.
std::optional<SeenVersion> symbol_version(const protocol::FileState* file,
                                          const protocol::SymbolId& id);
// The same of a shared file (may be null), its file hash through the memo.
std::optional<SeenVersion> symbol_version(const std::shared_ptr<const protocol::FileState>& file,
                                          const protocol::SymbolId& id);

// symbol_version of the state's file whose key is exactly `id.file`; none
// when the state has no such file. The file hash comes through the memo.
std::optional<SeenVersion> symbol_version_in_state(const protocol::WorkstreamState& state,
                                                   const protocol::SymbolId& id);

// The version of every named segment (an id, neither the segment nor the
// id of kind trivia), the first in pre-order winning for an id met twice.
// When the first top-level segment is the pseudo-symbol, its entry holds
// the file hash: a whole-file fallback thus has that one entry, a parsed
// file has none.
SymbolVersions symbol_versions(const protocol::FileState& file);

// The id of the first top-level segment of `text`, segmented as the file
// at `path`, whose qualified path does not begin with '<' (an empty one
// counts); none when no top-level segment has one.
std::optional<protocol::SymbolId> first_symbol_id(std::string_view path, std::string_view text);
// The same over a file already segmented.
std::optional<protocol::SymbolId> first_symbol_id(const protocol::FileState& segmented);

// The symbols that differ between `from` and `to` over `paths`, ordered by
// path, then by id. A path the later state lacks gives nothing (no
// removals), as does one whose two files have equal hashes. A symbol only
// in `from` is marked replaced in place when a symbol added in the same
// file has the same parent and either the same previous named sibling or
// the same (present) next one. Versions are compared by `whole` only, so a
// symbol that moved within its file unchanged gives no entry.
std::vector<SymbolChange> changed_symbols_between(const protocol::WorkstreamState& from,
                                                  const protocol::WorkstreamState& to,
                                                  const FileKeys& paths);

}  // namespace norle::engine
