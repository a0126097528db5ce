/*
 * Computes the versions of symbols, pairs of a whole hash and a body hash, for one id or for a
 * whole file. A segment gives its content hash and body hash; the symbol standing for the entire
 * file gives the file hash twice. The single lookups share version_in and differ in how they
 * obtain the file hash, while the map is gathered by walking the segments.
 */
#include "norle/engine/symbol_versions.h"

#include "norle/engine/state_build.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "symbol_versions_internal.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SymbolId;

SeenVersion version_of(const Segment& segment) {
  // Without children the content hash is the body hash.
  if (segment.children.empty()) {
    const protocol::Hash body = segment.compute_body_hash();
    return {body, body};
  }
  return {segment.content_hash(), segment.compute_body_hash()};
}

// `file_hash()` is called only for the pseudo-symbol.
template <typename FileHash>
std::optional<SeenVersion> version_in(const FileState& file, const SymbolId& id,
                                      FileHash file_hash) {
  if (is_file_symbol(id)) {
    const protocol::Hash hash = file_hash();
    return SeenVersion{hash, hash};
  }
  const Segment* segment = file.find_segment(id);
  if (!segment) return std::nullopt;
  return version_of(*segment);
}

// Trivia can be marked on the segment or on the id alone, so both kinds are checked.
bool is_versioned(const Segment& segment) {
  return segment.id && segment.kind != protocol::SegmentKind::Trivia &&
         segment.id->kind != protocol::SymbolKind::Trivia;
}

bool starts_with_file_symbol(const FileState& file) {
  return !file.segments.empty() && file.segments.front().id &&
         is_file_symbol(*file.segments.front().id);
}

}  // namespace

std::optional<SeenVersion> symbol_version(const FileState* file, const SymbolId& id) {
  if (!file) return std::nullopt;
  return version_in(*file, id, [file] { return file->hash(); });
}

std::optional<SeenVersion> symbol_version(const std::shared_ptr<const FileState>& file,
                                          const SymbolId& id) {
  if (!file) return std::nullopt;
  // A shared pointer lets the file hash come from the memo; the raw pointer overload hashes the
  // file itself.
  return version_in(*file, id, [&file] { return protocol::file_hash_cached(file); });
}

std::optional<SeenVersion> symbol_version_in_state(const protocol::WorkstreamState& state,
                                                   const SymbolId& id) {
  const auto entry = state.files.find(id.file);
  if (entry == state.files.end()) return std::nullopt;
  return version_in(*entry->second, id,
                    [&entry] { return protocol::file_hash_cached(entry->second); });
}

SymbolVersions internal::symbol_versions(const FileState& file, const protocol::Hash& file_hash) {
  SymbolVersions versions;
  for (const Segment& top : file.segments) {
    top.walk([&versions](const Segment& segment) {
      if (!is_versioned(segment)) return;
      // The walk is pre-order, so an id met twice keeps its first segment, and no hash is computed
      // for the later one.
      auto [entry, inserted] = versions.try_emplace(*segment.id);
      if (inserted) entry->second = version_of(segment);
    });
  }
  // Runs after the walk so that the file hash replaces what the walk stored for this segment.
  if (starts_with_file_symbol(file)) {
    versions[*file.segments.front().id] = SeenVersion{file_hash, file_hash};
  }
  return versions;
}

SymbolVersions symbol_versions(const FileState& file) {
  // The file is hashed only if its first segment is the file symbol; otherwise the default hash
  // passed is not read.
  return internal::symbol_versions(file,
                                   starts_with_file_symbol(file) ? file.hash() : protocol::Hash{});
}

std::optional<SymbolId> first_symbol_id(const FileState& segmented) {
  for (const Segment& top : segmented.segments) {
    // Names such as "<import:os>" are passed over, and children are not searched.
    if (top.id && !top.id->qualified_path.starts_with('<')) return top.id;
  }
  return std::nullopt;
}

std::optional<SymbolId> first_symbol_id(std::string_view path, std::string_view text) {
  return first_symbol_id(segment_for_path(path, text, nullptr));
}

}  // namespace norle::engine
