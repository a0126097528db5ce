// Rendering a state to disk: moving a checkout's files from the state they
// were rendered from to another, without losing edits that are not added.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::store {

// A file not brought to the target, or brought with symbols kept from disk.
struct LeftFile {
  std::string path;
  // The whole-file pseudo-symbol when the file was left alone, else the
  // symbols whose disk text a merge kept.
  std::vector<protocol::SymbolId> symbols;
  // A sentence for the user.
  std::string reason;
  // True when the file on disk was not touched.
  bool whole_file = true;

  friend bool operator==(const LeftFile&, const LeftFile&) = default;
};

// What a render did, path by path, each list in path order. A path whose
// content is the same in both states stands in none.
struct RenderOutcome {
  // Written with the target's content.
  std::vector<std::string> written;
  // Removed, and the old names of case-only renames.
  std::vector<std::string> removed;
  // Edits not added merged with the target by symbol.
  std::vector<std::string> merged;
  std::vector<LeftFile> left;
  // Already as the target has them (or absent in both).
  std::vector<std::string> up_to_date;

  friend bool operator==(const RenderOutcome&, const RenderOutcome&) = default;
};

// Moves the files under `root` from `rendered` to `target`. `disk` holds
// the current bytes of (at least) every path whose file differs between the
// two states; a path it lacks is absent on disk. A file is replaced or
// removed only when it holds the rendered content; one with edits that are
// not added is merged by symbol when both states have it, otherwise left
// and reported. Renames that change only letter case are carried out last,
// through a temporary ".<name>.norle-rename"; one that cannot be made is
// skipped quietly. Before writing into a folder, temporaries that killed
// checkout writes left there are cleared away.
//
// The same state id touches nothing. Fails before touching any file when a
// path of either state breaks the path rule; fails midway on a file that
// cannot be read from the store or written or removed on disk, leaving
// every file handled so far with its new content (and each file whole).
// The files are written first, then flushed together and renamed into
// place: a process killed midway leaves them old.
base::Result<RenderOutcome> render_to_disk(const std::filesystem::path& root,
                                           const engine::ObjectStore& store,
                                           const protocol::WorkstreamState& rendered,
                                           const protocol::WorkstreamState& target,
                                           const engine::Contents& disk);

}  // namespace norle::store
