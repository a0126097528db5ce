// The steps of segment_file, for the segment memo, which keeps the results
// of the later ones and shares a text's segmentation between the previous
// versions its ids are matched against.
#pragma once

#include <cstdint>
#include <string_view>

#include "norle/analysis/language.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/protocol/states/file_state.h"

namespace norle::analysis {

// Whether segment_file reuses `previous` (may be null) for `content`: it
// holds no blob and renders exactly `content`.
bool reuses_previous(const protocol::FileState* previous, std::string_view content);

// The reused state: a copy of `previous` re-rooted at the path.
protocol::FileState reused_state(std::string_view path, const protocol::FileState& previous);

// A text segmented before its ids are matched against a previous version:
// every segment named plainly, as it was cut. Depends on the text, the
// language and the path only: the path's file name (in the state and every
// id), whether it is a JSON path and whether it is a JavaScript one.
struct PlainSegmentation {
  // What naming does to the plain names.
  enum class Naming : std::uint8_t {
    None,         // the whole-file form: the same for every previous version
    Symbols,      // assign_symbol_ids
    JsonMembers,  // name_json_segments
  };
  protocol::FileState state;
  Naming naming = Naming::None;
};

// The steps after reuse, for text: JSON, the grammar-driven segmenter, the
// whole-file form, each without naming.
PlainSegmentation segment_plainly(std::string_view path, std::string_view content,
                                  Language language);

// The plain segmentation named against `previous` (may be null).
protocol::FileState name_segments(PlainSegmentation plain, const protocol::FileState* previous);

// segment_with_tree_sitter without naming: the segments with their plain
// names, render checked.
TreeSitterOutcome cut_with_tree_sitter(std::string_view path, std::string_view content,
                                       Language language);

}  // namespace norle::analysis
