// The steps of segment_file, for the segment memo, which keeps the results
// of the later ones.
#pragma once

#include <string_view>

#include "norle/analysis/language.h"
#include "norle/protocol/states/file_state.h"

namespace norle::analysis {

// Whether segment_file reuses `previous` (may be null) for `content`: it
// holds no blob and renders exactly `content`.
bool reuses_previous(const protocol::FileState* previous, std::string_view content);

// The reused state: a copy of `previous` re-rooted at the path.
protocol::FileState reused_state(std::string_view path, const protocol::FileState& previous);

// The steps after reuse, for text: JSON, the grammar-driven segmenter, the
// whole-file form.
protocol::FileState segment_text(std::string_view path, std::string_view content, Language language,
                                 const protocol::FileState* previous);

}  // namespace norle::analysis
