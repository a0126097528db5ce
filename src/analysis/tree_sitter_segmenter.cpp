#include "norle/analysis/tree_sitter_segmenter.h"

namespace norle::analysis {

// This build cuts no language with a grammar: every file falls back to its
// whole-file form.
TreeSitterOutcome segment_with_tree_sitter(std::string_view, std::string_view, Language,
                                           const protocol::FileState*) {
  return TreeSitterFailure{TreeSitterFailure::Kind::Unsupported, {}};
}

}  // namespace norle::analysis
