// The one entry into segmentation: a file's text in, its FileState out.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "norle/analysis/language.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment.h"

namespace norle::analysis {

// The deepest level a segment tree may reach, top-level segments being at
// level 0: what a pack can store and read back.
inline constexpr std::size_t kMaxSegmentDepth = 512;

// True for content that is segmented as text: well-formed UTF-8, NUL bytes
// allowed. Anything else is binary: its bytes are a blob, never segments.
bool is_text_content(std::string_view content);

// The segmented form of `content`, whose segments render it exactly. Never
// fails. Content that is not text (is_text_content) gives the binary state:
// path normalised, status `binary`, no segments, and as blob the plain
// BLAKE3 of the content, whose bytes the caller stores. Text tries in order:
//  1. reuse: when `previous` (may be null) holds no blob and renders exactly
//     `content` (the purge placeholder when withheld), a deep copy of it
//     with the path and every id's file set to the new file name; status
//     and withheld mark kept. A previous tree nested deeper than
//     kMaxSegmentDepth is not reused.
//  2. JSON: language None and a JSON path go to segment_json.
//  3. the grammar-driven segmenter (segment_with_tree_sitter).
//  4. the whole-file form: `opaque` when the language has no segmenter (a
//     declined JSON file included), `unparseable` when cutting failed.
protocol::FileState segment_file(std::string_view path, std::string_view content, Language language,
                                 const protocol::FileState* previous);

// The fallback state: path normalised, the given status, and one segment of
// kind `file` with the whole-file pseudo-symbol's id holding all of
// `content`; no segment for empty content.
protocol::FileState whole_file_segment(std::string_view path, std::string_view content,
                                       protocol::FileStatus status);

// Sets the state's path and the file of every id in its tree to `file`.
void reroot_ids(protocol::FileState& state, std::string_view file);
// Sets the file of every id in the tree, at every depth, to `file`.
void reroot_segment_ids(std::vector<protocol::Segment>& segments, std::string_view file);

}  // namespace norle::analysis
