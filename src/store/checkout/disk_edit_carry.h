// Carrying the edits made to one file on disk from the version it was
// rendered from onto a newer version, symbol by symbol.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::store {

// The bytes of a stored file, none for no file; the engine's error when
// they cannot be read.
base::Result<std::optional<std::string>> stored_bytes(
    const std::shared_ptr<const protocol::FileState>& file, const engine::ObjectStore& store);

struct CarriedDiskEdits {
  // The symbols whose edits clash with the newer version, each once, in the
  // order carrying reported them.
  std::vector<protocol::SymbolId> conflicts;
  // The one-file state of the newer version with the edits applied.
  protocol::WorkstreamState merged;
  // The file in `merged`; none when the edits removed it.
  std::optional<std::string> bytes;
};

// The edits that turn `old_file` into `disk` at `path`, carried onto
// `new_file` and applied there. None when the edits cannot be found
// (diffing fails) or the carried ones do not apply; an error when the
// merged file cannot be read.
base::Result<std::optional<CarriedDiskEdits>> carry_disk_edits(
    std::string_view path, const std::shared_ptr<const protocol::FileState>& old_file,
    const std::shared_ptr<const protocol::FileState>& new_file, std::string_view disk,
    const engine::ObjectStore& store);

}  // namespace norle::store
