// File states: the stored form of one file of a workstream state.
//
// The file hash: for a withheld file the mark's hash, whatever else the
// record holds; otherwise the framed hash "norle/file/v1" of ["blob", blob
// hash] when a blob is present, then the segment count and each top-level
// segment's segment hash. Path and status are not hashed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol {

// How the segmenter classified a file.
enum class FileStatus : std::uint8_t {
  Parsed,            // segmented by a grammar without parse errors
  ParsedWithErrors,  // segmented by a grammar that reported errors
  Opaque,            // a text file without a grammar; held whole
  Unparseable,       // a text file whose grammar failed; held whole
  Binary,            // not UTF-8 text; the content is a blob
};

// The mark a purged file carries in place of its content.
struct Withheld {
  // The file's hash from before the purge; it stays the file's hash.
  Hash hash;
  // The purge that removed the content.
  base::Uuid purge;

  friend bool operator==(const Withheld&, const Withheld&) = default;
};

// Inside workstream states file states are shared and immutable: a state
// that changes a file gets a new FileState.
struct FileState {
  // The canonical file key.
  std::string path;
  FileStatus status = FileStatus::Parsed;
  // The top-level segments in text order; empty for binary and purged files.
  std::vector<Segment> segments;
  // The object-store blob holding the file's bytes.
  std::optional<Hash> blob;
  // Present when the content was purged.
  std::optional<Withheld> withheld;

  // The file hash (above).
  Hash hash() const;

  // The purge placeholder for a withheld file, otherwise the concatenation
  // of the segments' full texts (empty without segments).
  std::string render() const;

  // True when the file is withheld and `text` is exactly its placeholder.
  bool is_purge_placeholder(std::string_view text) const;

  // Every segment, every depth, in depth-first pre-order.
  std::vector<const Segment*> flatten_segments() const;

  // The first segment in pre-order whose id equals `id` (file, qualified
  // path and kind), or null.
  const Segment* find_segment(const SymbolId& id) const;

  // The first segment in pre-order with an id of that qualified path (file
  // and kind not compared), or null.
  const Segment* find_by_qualified_path(std::string_view qualified_path) const;

  friend bool operator==(const FileState&, const FileState&) = default;
};

// "[norle] The content of this file was removed by a lawful purge (<purge
// id>).\n", the text a withheld file renders as.
std::string purge_placeholder(const base::Uuid& purge);

}  // namespace norle::protocol
