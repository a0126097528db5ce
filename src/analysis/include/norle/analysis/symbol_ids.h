// Stable qualified paths for the segments of a file.
//
// A segmenter names segments plainly ("foo", "A.m", "p<stmt>"); such names
// repeat within a file and shift between versions. assign_symbol_ids turns
// them into the qualified paths the rest of the system stores: a segment
// that continues a segment of the previous version takes over its qualified
// path, every other one gets a fresh path no other segment of the file has,
// decorated with "#<hash8>", "<stmt:<hash8>>" and ".<n>" as needed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/symbol.h"

namespace norle::analysis {

// Child positions from a file's top-level segment list to one segment: the
// first indexes the top level, each further one the children of the
// segment reached.
using IndexPath = std::vector<std::size_t>;

// One named, non-trivia segment of a file, in pre-order.
struct FlatEntry {
  IndexPath index_path;
  protocol::SymbolKind kind;
  // The id's qualified path: as given, or in base form (see flatten_segments).
  std::string name;
  // The segment's whole rendered text, normalised for hashing.
  std::string text;
  // The first 8 lower-case hex digits of the segment's body hash.
  std::string hash8;
};

// The qualified path without the decorations id assignment adds: a final
// "<stmt:<hash form>>" becomes "<stmt>", else a final "#<hash form>" is cut
// off; anything else is returned unchanged. A hash form is exactly 8 digits
// of 0-9a-f, optionally followed by "." and one or more decimal digits.
std::string base_symbol_id(std::string_view qualified_path);

// Whether flatten_segments fills in the entries' texts, which only matching
// against a previous version reads.
enum class EntryTexts : bool { Without, With };

// The entries of every segment that has an id of a kind other than trivia,
// in pre-order; segments without an entry still have their children
// visited. With `base_names` the names are in base form; without texts the
// tree is not rendered and every text is empty. Does not recurse, so any
// depth is walked.
std::vector<FlatEntry> flatten_segments(const std::vector<protocol::Segment>& segments,
                                        bool base_names, EntryTexts texts = EntryTexts::With);

// The segments flatten_segments makes entries of, in the same order.
std::vector<protocol::Segment*> named_segments(std::vector<protocol::Segment>& segments);

// The first 8 lower-case hex digits of a body hash (FlatEntry::hash8).
std::string hash8(const protocol::Hash& body_hash);

// The full id of the previous state's segment at each old entry.
std::vector<protocol::SymbolId> carry_previous_ids(const std::vector<FlatEntry>& old_entries,
                                                   const protocol::FileState& previous);

// The segment that `path` leads to. The path must lie within the tree (a
// broken invariant otherwise).
const protocol::Segment& segment_at_index_path(const std::vector<protocol::Segment>& segments,
                                               const IndexPath& path);
protocol::Segment& segment_at_index_path(std::vector<protocol::Segment>& segments,
                                         const IndexPath& path);

// Replaces the qualified path of every named non-trivia segment of `state`
// with its stable form, matched against `previous` (may be null) in four
// passes: same kind, base name and text; same kind and base name (not for
// statements); statements by word similarity (Dice coefficient at least
// 0.5); fresh names. Kinds, files, texts, hashes and the tree's shape are
// left as they are.
void assign_symbol_ids(protocol::FileState& state, const protocol::FileState* previous);

}  // namespace norle::analysis
