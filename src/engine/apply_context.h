// The working record of one apply_ops call and the rule of each operation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/engine/tree.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

// Where a run of insertions goes: a file, the parent (none: the top level)
// and the anchor (none: the start of the list).
struct InsertPoint {
  std::string file;
  std::optional<protocol::SymbolId> parent;
  std::optional<protocol::SymbolId> after;
  friend auto operator<=>(const InsertPoint&, const InsertPoint&) = default;
};

struct ApplyContext {
  ApplyContext(const protocol::WorkstreamState& input, const ObjectStore& store)
      : input(input), store(store), files(input.files) {}

  const protocol::WorkstreamState& input;
  const ObjectStore& store;
  // The working files. A record is shared with `input` (or the segment
  // memo) until an operation first writes to it (file_state_mut copies it
  // then).
  protocol::StateFiles files;
  // The files of the FileCreate operations, made before they are applied.
  std::unordered_map<const protocol::Operation::FileCreate*,
                     base::Result<std::shared_ptr<const protocol::FileState>>>
      created;
  // The working records made by this call, which it may write in place.
  std::unordered_set<std::shared_ptr<const protocol::FileState>> owned;
  // Files whose segment tree an operation edited: segmented again at the end.
  std::set<std::string, std::less<>> touched;
  // The id of the segment inserted last at each point.
  std::map<InsertPoint, protocol::SymbolId> insert_points;
  // SymbolAdds applied so far; the n-th one's placeholder is "<new:n>".
  std::uint64_t new_counter = 0;
  // The input file a working file descends from, where it is not the file
  // at its own key: none for a file created here, the old key for a moved
  // one (see origin_of).
  std::map<std::string, std::optional<std::string>, std::less<>> moved_origins;
  // Segments whose last child was removed here: they still take children.
  std::set<protocol::SymbolId> emptied_parents;

  // The key of the input file that the working file at `key` continues,
  // or none.
  std::optional<std::string_view> origin_of(std::string_view key) const;
};

// The file a FileCreate makes: its content, or its blob read back, as a
// file state; `MissingBlob` or `Store` when the blob cannot be read.
base::Result<std::shared_ptr<const protocol::FileState>> created_file(
    const ObjectStore& store, const protocol::Operation::FileCreate& op);

// Performs one canonical operation on the working files.
base::Status apply_op(ApplyContext& ctx, const protocol::Operation& op);

// The working file at `key`, exclusive to this call (copied first when it
// is still shared); `MissingFile` when absent.
base::Result<protocol::FileState*> file_state_mut(ApplyContext& ctx, std::string_view key);

// The symbol's index path in its working file; `MissingFile` or
// `MissingSymbol`.
base::Result<IndexPath> locate_symbol(const protocol::StateFiles& files,
                                      const protocol::SymbolId& id);

// `BaseHashMismatch` {id, expected, actual} unless the hashes are equal.
base::Status check_base_hash(const protocol::SymbolId& id, const protocol::Hash& expected,
                             const protocol::Hash& actual);

// Places `segment` (which carries an id) in the file at `key`: under
// `parent` (none: the top level), right after the segment inserted last at
// the same point in this call, else right after the direct member `after`,
// else first.
base::Status insert_segments(ApplyContext& ctx, std::string_view key,
                             const std::optional<protocol::SymbolId>& parent,
                             const std::optional<protocol::SymbolId>& after,
                             protocol::Segment segment);

// After a segment was removed at `path` in the file at `key`: remembers its
// enclosing segment when that is now empty and has an id.
void note_emptied_parent(ApplyContext& ctx, std::string_view key, const IndexPath& path);

// The rule of each kind of operation (apply_file_rules.cpp,
// apply_symbol_rules.cpp).
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::FileCreate& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::FileDelete& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::FileMove& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::TextEdit& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::ThreadAdd& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::DecisionAdd& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::SymbolEdit& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::SymbolAdd& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::SymbolRemove& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::SymbolRename& op);
base::Status apply_rule(ApplyContext& ctx, const protocol::Operation::SymbolMove& op);

}  // namespace norle::engine
