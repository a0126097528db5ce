// Small pure helpers over segment trees: finding symbols by id and index
// path, the whole-file pseudo-symbol, short names, kept order and renames.
//
// None fails with an error: an index path that does not fit its tree is a
// broken invariant and ends the process.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "norle/analysis/symbol_ids.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/values/identifier.h"
#include "norle/protocol/values/symbol_names.h"

namespace norle::engine {

using analysis::IndexPath;
// Shared with the model library.
using protocol::file_symbol_id;
using protocol::is_file_symbol;
using protocol::replace_identifier;
using protocol::symbol_leaf_name;

// The index path of the first segment in pre-order whose id equals `id`, so
// an outer segment wins over one it contains; none when there is none.
std::optional<IndexPath> find_symbol_path(const std::vector<protocol::Segment>& segments,
                                          const protocol::SymbolId& id);

// The segment a non-empty path leads to.
inline const protocol::Segment& segment_at_path(const std::vector<protocol::Segment>& segments,
                                                const IndexPath& path) {
  return analysis::segment_at_index_path(segments, path);
}
inline protocol::Segment& segment_at_path_mut(std::vector<protocol::Segment>& segments,
                                              const IndexPath& path) {
  return analysis::segment_at_index_path(segments, path);
}

// The list itself for an empty path, else the children of the segment the
// path leads to: pass a symbol's path without its last position to get the
// list that holds it.
const std::vector<protocol::Segment>& children_at_path(
    const std::vector<protocol::Segment>& segments, const IndexPath& path);
std::vector<protocol::Segment>& children_at_path(std::vector<protocol::Segment>& segments,
                                                 const IndexPath& path);

// Where a symbol sits in its file.
struct NotInFile {
  friend bool operator==(const NotInFile&, const NotInFile&) = default;
};
// At the top level, or inside a segment that has no id.
struct NoNamedParent {
  friend bool operator==(const NoNamedParent&, const NoNamedParent&) = default;
};
using SymbolParent = std::variant<NotInFile, NoNamedParent, protocol::SymbolId>;

// The id of the segment that encloses the symbol `id` in `file`.
SymbolParent symbol_parent(const protocol::FileState& file, const protocol::SymbolId& id);

// Marks, one per value, of a longest strictly increasing subsequence: of
// several of the greatest length, the one ending at the last tail found by
// patience sorting, traced back through the predecessors recorded when each
// value was placed. [3, 1, 2] gives [false, true, true]; [1, 1] gives
// [false, true]. O(n log n).
std::vector<bool> longest_increasing_subsequence(std::span<const std::uint64_t> values);

}  // namespace norle::engine
