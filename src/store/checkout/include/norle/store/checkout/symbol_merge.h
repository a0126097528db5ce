// Combining versions of one file symbol by symbol: taking one symbol (or
// the whole file) from disk into a view of file contents, and bringing a
// file on disk onto a newer version while keeping the edits made on disk.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::store {

// The symbol that `name` names in `segments`: the first in pre-order whose
// qualified path is exactly `name`, else the one symbol whose short name is
// `name`; none when no symbol, or several, have that short name.
std::optional<protocol::SymbolId> find_symbol(const std::vector<protocol::Segment>& segments,
                                              std::string_view name);

// Takes `name` of the file at `path` from `disk` into `view`: "<file>"
// copies the whole file (or drops it from the view when disk lacks it);
// a symbol name replaces the view's symbol with the disk's, removes it
// when disk lacks it, or inserts a new one after its nearest preceding
// sibling on disk that the view also has (at the front, after a leading
// trivia segment, when there is none). The file at `path` in `base` keeps
// symbol ids stable while the texts are segmented. Fails, leaving `view`
// as it was, with
//   "'<path>' is not in your view yet; add the whole file with 'norle add <path>'."
//   "'<path>' is not split into symbols (opaque, binary or unparseable); add the whole file
//   instead." "symbol '<name>' not found in '<path>' (on disk or in your view)" "the scope of
//   '<name>' is new too; add its enclosing symbol or the whole file"
// or with the engine's error when segmenting fails.
base::Status resolve_add_target(const engine::ObjectStore& store,
                                const protocol::WorkstreamState& base, engine::Contents& view,
                                const engine::Contents& disk, std::string_view path,
                                std::string_view name);

// One file on disk brought onto a newer version.
struct FileMerge {
  // The symbols whose edits on disk clash with the newer version, each once
  // in the order carrying met them, or the whole-file pseudo-symbol alone
  // when the file could not be merged by symbol. Empty: nothing to look at.
  std::vector<protocol::SymbolId> conflicts;
  // The file's content; none when the file is to be absent.
  std::optional<std::string> bytes;
};

// Brings the file at `path` on disk (`disk`; none when absent) from the
// version it was rendered from (`base`) to `head` (either may be null for
// a file that version lacks), keeping the edits made on disk. An unchanged
// side takes the other; both changed are merged by symbol: the disk's
// edits are carried onto the head. A merge that cannot be made by symbol
// keeps the disk content under a whole-file conflict. Fails only when a
// stored file cannot be read.
base::Result<FileMerge> merge_file_to_head(std::string_view path,
                                           const std::shared_ptr<const protocol::FileState>& base,
                                           const std::shared_ptr<const protocol::FileState>& head,
                                           const std::optional<std::string_view>& disk,
                                           const engine::ObjectStore& store);

}  // namespace norle::store
