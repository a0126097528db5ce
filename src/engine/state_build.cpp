/*
 * Turns file bytes into file states and back again. A path is first made canonical; then text is
 * split into segments, other content is stored as a blob, and a withheld file is kept while its
 * placeholder is unchanged. state_from_files_on_base pairs each file with its earlier state, at
 * the same key or at the key it moved from, and builds the files in parallel. state_contents goes
 * the other way. Walks over two maps move a cursor with seek_key and therefore depend on both
 * being in key order. Store errors are passed on as apply errors.
 */
#include "norle/engine/state_build.h"

#include <utility>
#include <vector>

#include "norle/analysis/language.h"
#include "norle/analysis/segment_file.h"
#include "norle/analysis/segment_memo.h"
#include "norle/engine/apply_error.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/states/state_file_check.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/protocol/values/repo_path.h"
#include "state_build_internal.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Hash;
using protocol::Segment;
using protocol::WorkstreamState;

// Consumes the front of `bytes` that the segment at `level` (top level 0)
// renders as; false at the first difference. A tree nested deeper than
// segment_file reuses is refused too, so the recursion stays bounded.
bool consume_rendering(const Segment& segment, std::size_t level, std::string_view& bytes) {
  // The order is a segment's text, then its children, then its footer, and each match is cut off
  // the front so that the next one starts where it ended.
  if (level > analysis::kMaxSegmentDepth || !bytes.starts_with(segment.text)) return false;
  bytes.remove_prefix(segment.text.size());
  for (const Segment& child : segment.children) {
    if (!consume_rendering(child, level + 1, bytes)) return false;
  }
  if (!bytes.starts_with(segment.footer)) return false;
  bytes.remove_prefix(segment.footer.size());
  return true;
}

// Compares piece by piece, without building the rendered file.
bool renders_exactly(const FileState& file, std::string_view bytes) {
  for (const Segment& segment : file.segments) {
    if (!consume_rendering(segment, 0, bytes)) return false;
  }
  // Left-over bytes mean a difference: segments that render as "ab" do not match "abc". A file
  // without segments matches only empty content.
  return bytes.empty();
}

using SharedFile = std::shared_ptr<const FileState>;

// `key` must already be canonical, since it becomes the path of the new state.
base::Result<SharedFile> file_state_at_key(const FileState* previous,
                                           const std::optional<Hash>& previous_hash,
                                           std::string key, std::string_view bytes,
                                           const ObjectStore& store,
                                           const std::optional<Hash>& content_hash) {
  // Tested before the text check, as a placeholder that is itself text would otherwise be
  // segmented and the file would lose its withheld state. The state is copied because the path may
  // differ after a move.
  if (previous && previous->withheld && previous->is_purge_placeholder(bytes)) {
    FileState kept = *previous;
    kept.path = std::move(key);
    return SharedFile(std::make_shared<FileState>(std::move(kept)));
  }
  if (!analysis::is_text_content(bytes)) {
    return SharedFile(std::make_shared<FileState>(
        blob_file_state(std::move(key), NORLE_TRY(store_blob(bytes, store)))));
  }
  return shared_segment_for_path(key, bytes, previous, previous_hash, content_hash);
}

}  // namespace

// Stores the bytes and returns their hash, with a store failure turned into an apply error for the
// callers here.
base::Result<Hash> store_blob(std::string_view bytes, const ObjectStore& store) {
  base::Result<Hash> blob = put_blob(store, bytes);
  if (!blob.ok()) return apply_error_from_store(blob.error());
  return blob;
}

base::Result<std::string> canonical_file_key(std::string_view path) {
  base::Result<std::string> key = protocol::canonical_repo_path(path);
  if (!key.ok()) {
    // The message names the path as it was given, since there is no canonical form to show.
    return apply_error(
        {ApplyError::InvalidPath{std::string(path) + ": " + key.error().to_string()}});
  }
  return key;
}

namespace {

// The values are views into `contents`, which must outlive the result. Two paths with the same
// canonical key end up as one entry, the later one winning, and a single invalid path fails the
// whole call.
template <typename Map>
base::Result<ContentViews> canonical_views(const Map& contents) {
  ContentViews out;
  for (const auto& [path, bytes] : contents) {
    // Canonical keys mostly keep the paths' order: the hint makes that cheap.
    out.insert_or_assign(out.end(), NORLE_TRY(canonical_file_key(path)), std::string_view(bytes));
  }
  return out;
}

}  // namespace

base::Result<ContentViews> canonical_file_keys(const Contents& contents) {
  return canonical_views(contents);
}

base::Result<ContentViews> canonical_file_keys(const ContentViews& contents) {
  return canonical_views(contents);
}

// Goes through the process-wide memo. The language is derived from the path, so the same text
// under another extension may be segmented differently.
SharedFile shared_segment_for_path(std::string_view path, std::string_view text,
                                   const FileState* previous,
                                   const std::optional<Hash>& previous_hash,
                                   const std::optional<Hash>& content_hash) {
  return analysis::SegmentMemo::global().segment(path, text, analysis::language_for_path(path),
                                                 previous, content_hash, previous_hash);
}

// Needs no text, as the memo is asked by path, language and content hash alone.
SharedFile known_text_state(std::string_view path, const Hash& content_hash) {
  return analysis::SegmentMemo::global().find_text(path, analysis::language_for_path(path),
                                                   content_hash);
}

// Returns a copy, so the caller can change it without touching the state the memo shares.
FileState segment_for_path(std::string_view path, std::string_view text,
                           const FileState* previous) {
  return *shared_segment_for_path(path, text, previous);
}

// For callers with a path that is not canonical yet; an invalid one fails before anything is
// stored.
base::Result<SharedFile> shared_file_state_from_content(const FileState* previous,
                                                        std::string_view path,
                                                        std::string_view bytes,
                                                        const ObjectStore& store,
                                                        const std::optional<Hash>& content_hash) {
  return file_state_at_key(previous, std::nullopt, NORLE_TRY(canonical_file_key(path)), bytes,
                           store, content_hash);
}

base::Result<FileState> file_state_from_content(const FileState* previous, std::string_view path,
                                                std::string_view bytes, const ObjectStore& store) {
  return FileState(*NORLE_TRY(shared_file_state_from_content(previous, path, bytes, store)));
}

// Returns `previous` itself when path and content are unchanged, so that successive states share
// one object for the file. A withheld file is compared by its placeholder. Blob files do not take
// this shortcut and go through file_state_at_key, as does a file whose path changed.
base::Result<std::shared_ptr<const FileState>> shared_file_state(
    const std::shared_ptr<const FileState>& previous, std::string_view key, std::string_view bytes,
    const ObjectStore& store) {
  if (previous && previous->path == key &&
      (previous->withheld ? previous->is_purge_placeholder(bytes)
                          : !previous->blob && renders_exactly(*previous, bytes) &&
                                analysis::is_text_content(bytes))) {
    return previous;
  }
  std::optional<Hash> previous_hash;
  // The hash is worked out only once the shortcut has failed, and is cached for the shared object.
  if (previous) previous_hash = protocol::file_hash_cached(previous);
  return file_state_at_key(previous.get(), previous_hash, std::string(key), bytes, store,
                           std::nullopt);
}

// Finds moves by equal content: a file counts as moved when exactly one key with that content is
// gone and exactly one has arrived. The result maps the new key to the old one. If a.txt is gone
// and b.txt has its bytes, the entry is b.txt to a.txt; if c.txt arrives with the same bytes too,
// there is none.
base::Result<FileMoves> detect_file_moves(const WorkstreamState& base, const ContentViews& contents,
                                          const ObjectStore& store, const KnownFiles& known) {
  std::map<Hash, std::vector<std::string_view>> gone;
  auto content_at = contents.begin();
  auto known_at = known.begin();
  for (const auto& [key, file] : base.files) {
    const bool kept = seek_key(content_at, contents.end(), key);
    // A file listed in either `contents` or `known` is still there and cannot have moved away.
    if (seek_key(known_at, known.end(), key) || kept) continue;
    // Only files that are gone are hashed. A gone blob file whose blob is absent or damaged in the
    // store fails the whole call.
    gone[NORLE_TRY(file_content_hash(*file, store))].push_back(key);
  }
  FileMoves moves;
  // With nothing gone there can be no move, which spares hashing the files that arrived.
  if (gone.empty()) return moves;
  std::map<Hash, std::vector<std::string_view>> arrived;
  auto base_at = base.files.begin();
  for (const auto& [key, bytes] : contents) {
    if (!seek_key(base_at, base.files.end(), key)) {
      arrived[protocol::hash_bytes(bytes)].push_back(key);
    }
  }
  // `known` starts again from its first key, so the cursor has to go back as well.
  base_at = base.files.begin();
  for (const auto& [key, file] : known) {
    // Known files bring their content hash along, so no bytes are needed for them.
    if (!seek_key(base_at, base.files.end(), key)) arrived[file.content].push_back(key);
  }
  for (const auto& [hash, gone_keys] : gone) {
    const auto match = arrived.find(hash);
    if (match == arrived.end() || gone_keys.size() != 1 || match->second.size() != 1) continue;
    moves.emplace(std::string(match->second.front()), std::string(gone_keys.front()));
  }
  return moves;
}

// The earlier state of a file, even one found under its old key, lets unchanged parts be
// recognised when the new one is built.
base::Result<WorkstreamState> state_from_files_on_base(const WorkstreamState& base,
                                                       const Contents& contents,
                                                       const ObjectStore& store) {
  const ContentViews canonical = NORLE_TRY(canonical_file_keys(contents));
  const FileMoves moves = NORLE_TRY(detect_file_moves(base, canonical, store));
  // The inputs hold pointers to shared pointers, so "no earlier state" needs an object that
  // outlives the loop.
  static const SharedFile kNone;
  // Points into `canonical` and `base`, both of which stay unchanged until the results are
  // collected. The index links each input to its result.
  std::vector<std::pair<const ContentViews::value_type*, const SharedFile*>> inputs;
  inputs.reserve(canonical.size());
  auto base_at = base.files.begin();
  for (const auto& entry : canonical) {
    const SharedFile* prior = &kNone;
    if (seek_key(base_at, base.files.end(), entry.first)) {
      // After a hit the cursor stands on the entry that was found.
      prior = &base_at->second;
    } else if (auto moved = moves.find(entry.first); moved != moves.end()) {
      // The lookup cannot fail, because the old keys of moves are taken from base.files.
      prior = &base.files.at(moved->second);
    }
    inputs.emplace_back(&entry, prior);
  }
  // On the pool; the first error in key order fails the call.
  std::vector<base::Result<SharedFile>> made =
      platform::parallel_map(inputs.size(), [&](std::size_t i) {
        const auto& [key, bytes] = *inputs[i].first;
        return shared_file_state(*inputs[i].second, key, bytes, store);
      });
  protocol::StateFiles files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The inputs are in key order, so each file goes in at the end, and the first failed one ends
    // the call.
    files.emplace_hint(files.end(), inputs[i].first->first, NORLE_TRY(std::move(made[i])));
  }
  return WorkstreamState::from_files(std::move(files));
}

base::Result<WorkstreamState> state_from_files(const Contents& contents, const ObjectStore& store) {
  // On an empty base no file has an earlier state and no move can be found.
  return state_from_files_on_base(WorkstreamState::from_files({}), contents, store);
}

// A withheld file is excluded even if it names a blob, so its bytes come from rendering and not
// from the store.
bool is_blob_file(const FileState& file) {
  return file.blob && file.segments.empty() && !file.withheld;
}

// Only records the hash; the blob itself has to be put in the store separately, as store_blob
// does.
FileState blob_file_state(std::string key, const Hash& blob) {
  FileState binary;
  binary.path = std::move(key);
  binary.status = protocol::FileStatus::Binary;
  binary.blob = blob;
  return binary;
}

// For a blob file the answer is the blob's own key, but the stored bytes are still checked, so a
// hash is returned only for content that can be read back. Other files are rendered and hashed.
base::Result<Hash> file_content_hash(const FileState& file, const ObjectStore& store) {
  if (!is_blob_file(file)) return protocol::hash_bytes(file.render());
  base::Result<bool> present = check_blob(store, *file.blob);
  if (!present.ok()) return apply_error_from_store(present.error());
  if (!*present) return apply_error({ApplyError::MissingBlob{*file.blob}});
  return *file.blob;
}

// The counterpart of file_content_hash: it makes the same split and reports an absent blob in the
// same way, but returns the bytes.
base::Result<std::string> file_bytes(const FileState& file, const ObjectStore& store) {
  if (is_blob_file(file)) {
    base::Result<std::optional<std::string>> blob = get_blob(store, *file.blob);
    if (!blob.ok()) return apply_error_from_store(blob.error());
    if (!*blob) return apply_error({ApplyError::MissingBlob{*file.blob}});
    return std::move(**blob);
  }
  return file.render();
}

// A path the state does not hold gives an empty optional, whereas an invalid path is an error.
base::Result<std::optional<std::string>> read_state_file(const WorkstreamState& state,
                                                         std::string_view path,
                                                         const ObjectStore& store) {
  const std::string key = NORLE_TRY(canonical_file_key(path));
  const auto found = state.files.find(key);
  if (found == state.files.end()) return std::optional<std::string>();
  return std::optional<std::string>(NORLE_TRY(file_bytes(*found->second, store)));
}

// Either every file of the state is returned or the call fails; there is no partial result.
base::Result<Contents> state_contents(const WorkstreamState& state, const ObjectStore& store) {
  std::vector<const protocol::StateFiles::value_type*> entries;
  entries.reserve(state.files.size());
  // The pool works by index, which a map cannot offer, so the entries are listed by pointer first.
  for (const auto& entry : state.files) entries.push_back(&entry);
  // Blobs are read and files rendered on the pool; the first error in key
  // order fails the call.
  std::vector<base::Result<std::string>> bytes =
      platform::parallel_map(entries.size(), [&](std::size_t i) -> base::Result<std::string> {
        const auto& [key, file] = *entries[i];
        // Each key and its file are checked before any bytes are produced, and a failed check is
        // reported as an invalid path.
        base::Status checked = protocol::check_state_file(key, *file);
        if (!checked.ok()) {
          return apply_error({ApplyError::InvalidPath{checked.error().to_string()}});
        }
        return file_bytes(*file, store);
      });
  Contents out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.emplace_hint(out.end(), entries[i]->first, NORLE_TRY(std::move(bytes[i])));
  }
  return out;
}

}  // namespace norle::engine
