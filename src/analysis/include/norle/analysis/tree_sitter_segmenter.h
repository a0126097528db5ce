// The grammar-driven segmenter for the source languages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "norle/analysis/language.h"
#include "norle/protocol/file_state.h"

namespace norle::analysis {

// Why the grammar-driven segmenter yielded no state.
struct TreeSitterFailure {
  enum class Kind : std::uint8_t {
    Unsupported,  // no segmenter for the language
    Failed,       // the text could not be cut
    FailedWith,   // the text could not be cut, with `message`
  };
  Kind kind = Kind::Unsupported;
  std::string message;
};

using TreeSitterOutcome = std::variant<protocol::FileState, TreeSitterFailure>;

// The segmented file with stable ids (matched against `previous`, which may
// be null), or why there is none. A yielded state renders `content` exactly
// and nests its segments at most kMaxSegmentDepth (segment_file.h) levels
// below the top level; deeper input is a failure.
TreeSitterOutcome segment_with_tree_sitter(std::string_view path, std::string_view content,
                                           Language language, const protocol::FileState* previous);

}  // namespace norle::analysis
