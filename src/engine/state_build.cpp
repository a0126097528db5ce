#include "norle/engine/state_build.h"

#include <vector>

#include "norle/analysis/language.h"
#include "norle/analysis/segment_file.h"
#include "norle/engine/apply_error.h"
#include "norle/protocol/content_hash.h"
#include "norle/protocol/repo_path.h"
#include "norle/protocol/state_file_check.h"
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
  if (level > analysis::kMaxSegmentDepth || !bytes.starts_with(segment.text)) return false;
  bytes.remove_prefix(segment.text.size());
  for (const Segment& child : segment.children) {
    if (!consume_rendering(child, level + 1, bytes)) return false;
  }
  if (!bytes.starts_with(segment.footer)) return false;
  bytes.remove_prefix(segment.footer.size());
  return true;
}

bool renders_exactly(const FileState& file, std::string_view bytes) {
  for (const Segment& segment : file.segments) {
    if (!consume_rendering(segment, 0, bytes)) return false;
  }
  return bytes.empty();
}

base::Result<FileState> file_state_at_key(const FileState* previous, std::string key,
                                          std::string_view bytes, const ObjectStore& store) {
  if (previous && previous->withheld && previous->is_purge_placeholder(bytes)) {
    FileState kept = *previous;
    kept.path = std::move(key);
    return kept;
  }
  if (!analysis::is_text_content(bytes)) {
    FileState binary;
    binary.path = std::move(key);
    binary.status = protocol::FileStatus::Binary;
    binary.blob = NORLE_TRY(store_blob(bytes, store));
    return binary;
  }
  return segment_for_path(key, bytes, previous);
}

}  // namespace

base::Result<Hash> store_blob(std::string_view bytes, const ObjectStore& store) {
  base::Result<Hash> blob = put_blob(store, bytes);
  if (!blob.ok()) return apply_error_from_store(blob.error());
  return blob;
}

base::Result<std::string> canonical_file_key(std::string_view path) {
  base::Result<std::string> key = protocol::canonical_repo_path(path);
  if (!key.ok()) {
    return apply_error(
        {ApplyError::InvalidPath{std::string(path) + ": " + key.error().to_string()}});
  }
  return key;
}

base::Result<ContentViews> canonical_file_keys(const Contents& contents) {
  ContentViews out;
  for (const auto& [path, bytes] : contents) {
    // Canonical keys mostly keep the paths' order: the hint makes that cheap.
    out.insert_or_assign(out.end(), NORLE_TRY(canonical_file_key(path)), std::string_view(bytes));
  }
  return out;
}

FileState segment_for_path(std::string_view path, std::string_view text,
                           const FileState* previous) {
  return analysis::segment_file(path, text, analysis::language_for_path(path), previous);
}

base::Result<FileState> file_state_from_content(const FileState* previous, std::string_view path,
                                                std::string_view bytes, const ObjectStore& store) {
  return file_state_at_key(previous, NORLE_TRY(canonical_file_key(path)), bytes, store);
}

base::Result<std::shared_ptr<const FileState>> shared_file_state(
    const std::shared_ptr<const FileState>& previous, std::string_view key, std::string_view bytes,
    const ObjectStore& store) {
  if (previous && previous->path == key &&
      (previous->withheld ? previous->is_purge_placeholder(bytes)
                          : !previous->blob && renders_exactly(*previous, bytes) &&
                                analysis::is_text_content(bytes))) {
    return previous;
  }
  FileState made = NORLE_TRY(file_state_at_key(previous.get(), std::string(key), bytes, store));
  return std::shared_ptr<const FileState>(std::make_shared<FileState>(std::move(made)));
}

base::Result<FileMoves> detect_file_moves(const WorkstreamState& base, const ContentViews& contents,
                                          const ObjectStore& store) {
  std::map<Hash, std::vector<std::string_view>> gone;
  auto content_at = contents.begin();
  for (const auto& [key, file] : base.files) {
    if (seek_key(content_at, contents.end(), key)) continue;
    const std::string bytes = NORLE_TRY(file_bytes(*file, store));
    gone[protocol::hash_bytes(bytes)].push_back(key);
  }
  FileMoves moves;
  if (gone.empty()) return moves;
  std::map<Hash, std::vector<std::string_view>> arrived;
  auto base_at = base.files.begin();
  for (const auto& [key, bytes] : contents) {
    if (!seek_key(base_at, base.files.end(), key)) {
      arrived[protocol::hash_bytes(bytes)].push_back(key);
    }
  }
  for (const auto& [hash, gone_keys] : gone) {
    const auto match = arrived.find(hash);
    if (match == arrived.end() || gone_keys.size() != 1 || match->second.size() != 1) continue;
    moves.emplace(std::string(match->second.front()), std::string(gone_keys.front()));
  }
  return moves;
}

base::Result<WorkstreamState> state_from_files_on_base(const WorkstreamState& base,
                                                       const Contents& contents,
                                                       const ObjectStore& store) {
  const ContentViews canonical = NORLE_TRY(canonical_file_keys(contents));
  const FileMoves moves = NORLE_TRY(detect_file_moves(base, canonical, store));
  protocol::StateFiles files;
  static const std::shared_ptr<const FileState> kNone;
  auto base_at = base.files.begin();
  for (const auto& [key, bytes] : canonical) {
    const std::shared_ptr<const FileState>* prior = &kNone;
    if (seek_key(base_at, base.files.end(), key)) {
      prior = &base_at->second;
    } else if (auto moved = moves.find(key); moved != moves.end()) {
      prior = &base.files.at(moved->second);
    }
    files.emplace_hint(files.end(), key, NORLE_TRY(shared_file_state(*prior, key, bytes, store)));
  }
  return WorkstreamState::from_files(std::move(files));
}

base::Result<WorkstreamState> state_from_files(const Contents& contents, const ObjectStore& store) {
  return state_from_files_on_base(WorkstreamState::from_files({}), contents, store);
}

base::Result<std::string> file_bytes(const FileState& file, const ObjectStore& store) {
  if (file.blob && file.segments.empty() && !file.withheld) {
    base::Result<std::optional<std::string>> blob = get_blob(store, *file.blob);
    if (!blob.ok()) return apply_error_from_store(blob.error());
    if (!*blob) return apply_error({ApplyError::MissingBlob{*file.blob}});
    return std::move(**blob);
  }
  return file.render();
}

base::Result<std::optional<std::string>> read_state_file(const WorkstreamState& state,
                                                         std::string_view path,
                                                         const ObjectStore& store) {
  const std::string key = NORLE_TRY(canonical_file_key(path));
  const auto found = state.files.find(key);
  if (found == state.files.end()) return std::optional<std::string>();
  return std::optional<std::string>(NORLE_TRY(file_bytes(*found->second, store)));
}

base::Result<Contents> state_contents(const WorkstreamState& state, const ObjectStore& store) {
  Contents out;
  for (const auto& [key, file] : state.files) {
    base::Status checked = protocol::check_state_file(key, *file);
    if (!checked.ok()) return apply_error({ApplyError::InvalidPath{checked.error().to_string()}});
    out.emplace_hint(out.end(), key, NORLE_TRY(file_bytes(*file, store)));
  }
  return out;
}

}  // namespace norle::engine
