// Looking up files and segments of the states that carrying compares.
#pragma once

#include <string_view>

#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

// The state's file under `key`, or null.
inline const protocol::FileState* file_at(const protocol::WorkstreamState& state,
                                          std::string_view key) {
  const auto found = state.files.find(key);
  return found == state.files.end() ? nullptr : found->second.get();
}

// The first segment of `id` in pre-order in `file` (may be null), or null.
inline const protocol::Segment* segment_in(const protocol::FileState* file,
                                           const protocol::SymbolId& id) {
  return file ? file->find_segment(id) : nullptr;
}

}  // namespace norle::engine
