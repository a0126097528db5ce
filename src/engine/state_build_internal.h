// What state building shares with the diff: unchanged file states shared
// between a base state and the one built over it (so that unchanged files
// cost a comparison, not a segmentation), storing blobs, and walking two
// maps sorted by key side by side.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::engine {

// file_state_from_content of `bytes` at the canonical `key`, continuing
// `previous` (may be null). When `previous` lies at that very key and
// `bytes` are exactly what it renders (a text file's segments, or a withheld
// file's placeholder), the result is `previous` itself, shared: equal to
// what file_state_from_content would give, at the cost of a comparison.
base::Result<std::shared_ptr<const protocol::FileState>> shared_file_state(
    const std::shared_ptr<const protocol::FileState>& previous, std::string_view key,
    std::string_view bytes, const ObjectStore& store);

// The state of the text at `path` continuing `previous` (may be null), as
// segment_for_path gives it, shared through the segment memo
// (analysis/segment_memo.h). `previous_hash`, the previous state's file
// hash, and `content_hash`, the text's plain BLAKE3, save hashing them when
// the caller has them.
std::shared_ptr<const protocol::FileState> shared_segment_for_path(
    std::string_view path, std::string_view text, const protocol::FileState* previous,
    const std::optional<protocol::Hash>& previous_hash = {},
    const std::optional<protocol::Hash>& content_hash = {});

// What shared_segment_for_path gives a text whose plain BLAKE3 is
// `content_hash` at `path` with no previous state, while the segment memo
// answers for it; null otherwise.
std::shared_ptr<const protocol::FileState> known_text_state(std::string_view path,
                                                            const protocol::Hash& content_hash);

// put_blob: stores `bytes` as a blob (a damaged copy replaced, a whole one
// left as it is) and returns their hash; a failure is the ApplyError `Store`.
base::Result<protocol::Hash> store_blob(std::string_view bytes, const ObjectStore& store);

// Advances `at` past the entries (of a map in increasing byte order of its
// keys) whose key sorts before `key`; true when `at` then holds `key`. A walk
// over keys in increasing order thus finds each in one pass over the map.
template <typename Iterator>
bool seek_key(Iterator& at, Iterator end, std::string_view key) {
  for (; at != end; ++at) {
    const int order = std::string_view(at->first).compare(key);
    if (order >= 0) return order == 0;
  }
  return false;
}

}  // namespace norle::engine
