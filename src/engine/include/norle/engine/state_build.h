// Workstream states from file contents, and file contents from states.
//
// Text (valid UTF-8, NUL bytes allowed) is segmented; anything else becomes
// a blob file state whose bytes go into the object store. Every
// function fails with an ApplyError inside a base::Error: `InvalidPath` for
// a path that cannot be made canonical ("<path>: <reason>") or a broken
// state entry, `MissingBlob` for a blob the store lacks, `Store` for a
// failure of the store.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::engine {

// Path, as the caller wrote it, to the file's bytes.
using Contents = std::map<std::string, std::string, std::less<>>;
// File key to bytes the caller keeps alive (canonical where a function says
// so).
using ContentViews = std::map<std::string, std::string_view, std::less<>>;
// New canonical key to the key of the base file it continues.
using FileMoves = std::map<std::string, std::string, std::less<>>;

// The canonical file key of `path`, or `InvalidPath` "<path>: <reason>".
base::Result<std::string> canonical_file_key(std::string_view path);

// Every path of `contents` made canonical, the bytes viewed in place. Paths
// that name one key keep the bytes of the last in map order. Fails with the
// first refused path.
base::Result<ContentViews> canonical_file_keys(const Contents& contents);
base::Result<ContentViews> canonical_file_keys(const ContentViews& contents);

// segment_file of the text with the language of the path.
protocol::FileState segment_for_path(std::string_view path, std::string_view text,
                                     const protocol::FileState* previous);

// The file state of `bytes` at `path`, continuing `previous` (may be null)
// so that its symbol ids carry over. A withheld previous file handed back its
// placeholder text stays withheld (a copy under the new key). Bytes that
// are not UTF-8 are stored as a blob (put_blob).
base::Result<protocol::FileState> file_state_from_content(const protocol::FileState* previous,
                                                          std::string_view path,
                                                          std::string_view bytes,
                                                          const ObjectStore& store);
// file_state_from_content, shared: a text's state comes from the segment
// memo (analysis/segment_memo.h), so that while it is held, segmenting the
// same text again is a look-up. `content_hash`, the bytes' plain BLAKE3
// when the caller has it, saves hashing them.
base::Result<std::shared_ptr<const protocol::FileState>> shared_file_state_from_content(
    const protocol::FileState* previous, std::string_view path, std::string_view bytes,
    const ObjectStore& store, const std::optional<protocol::Hash>& content_hash = {});
inline base::Result<protocol::FileState> fresh_file_state(std::string_view path,
                                                          std::string_view bytes,
                                                          const ObjectStore& store) {
  return file_state_from_content(nullptr, path, bytes, store);
}

// A file of a new tree given by what it holds rather than by its bytes: the
// plain BLAKE3 of the bytes, which the store holds as a blob, and a state
// that renders them.
struct KnownFile {
  std::shared_ptr<const protocol::FileState> state;
  protocol::Hash content;
};
// Canonical file key (viewed in a string that outlives the map) to a known
// file.
using KnownFiles = std::map<std::string_view, KnownFile, std::less<>>;

// Pairs base files missing from `contents` (canonical keys) and `known`
// with new keys whose bytes are identical (plain BLAKE3), one to one: bytes
// shared by two gone files or by two new files pair nothing.
base::Result<FileMoves> detect_file_moves(const protocol::WorkstreamState& base,
                                          const ContentViews& contents, const ObjectStore& store,
                                          const KnownFiles& known = {});

// The state holding exactly the paths of `contents`, each file continuing
// the base file at its key or, for a moved file, the base file it was moved
// from. Unchanged files share the base's file state. Stops at the first
// error in key order.
base::Result<protocol::WorkstreamState> state_from_files_on_base(
    const protocol::WorkstreamState& base, const Contents& contents, const ObjectStore& store);
base::Result<protocol::WorkstreamState> state_from_files(const Contents& contents,
                                                         const ObjectStore& store);

// The file's bytes: its blob (verified), the placeholder text of a withheld
// file, else its rendered segments.
base::Result<std::string> file_bytes(const protocol::FileState& file, const ObjectStore& store);

// The plain BLAKE3 of the file's bytes (file_bytes), a blob checked a piece
// at a time rather than read whole; fails as file_bytes does.
base::Result<protocol::Hash> file_content_hash(const protocol::FileState& file,
                                               const ObjectStore& store);

// Whether the file is held as a blob alone (binary content), whose bytes
// are its blob's.
bool is_blob_file(const protocol::FileState& file);

// The file state of a binary file at the canonical `key` whose bytes are
// stored as `blob`, as file_state_from_content makes it.
protocol::FileState blob_file_state(std::string key, const protocol::Hash& blob);

// The bytes of `path` in the state; none when the state has no such file.
base::Result<std::optional<std::string>> read_state_file(const protocol::WorkstreamState& state,
                                                         std::string_view path,
                                                         const ObjectStore& store);

// The bytes of every file of the state, each entry checked first
// (check_state_file; a broken one is `InvalidPath` with the rule's text).
// The first error fails the whole call.
base::Result<Contents> state_contents(const protocol::WorkstreamState& state,
                                      const ObjectStore& store);

}  // namespace norle::engine
