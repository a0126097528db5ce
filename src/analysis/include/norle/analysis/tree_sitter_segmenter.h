// The grammar-driven segmenter for the source languages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "norle/analysis/language.h"
#include "norle/protocol/states/file_state.h"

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

// Content longer than this (4 MiB) is not parsed: parsing costs time and
// memory in proportion to the size, about 0.5 s and 30 MB per MB of source.
inline constexpr std::size_t kMaxTreeSitterBytes = 4 * 1024 * 1024;

// JavaScript shares the TypeScript grammar, which cannot read JSX: whether
// a file read with errors is parsed again as TSX (a .js, .mjs or .cjs path
// with the TypeScript grammar).
bool retries_with_jsx(std::string_view path, Language language);

// The segmented file with stable ids (matched against `previous`, which may
// be null), or why there is none. A JavaScript file (.js, .mjs or .cjs, with
// the TypeScript grammar) that the grammar reads with errors is parsed again
// with the TSX grammar, which reads JSX, and segmented by it when that reads
// it better: without errors, or with errors only below the top level where
// the TypeScript grammar failed. A yielded state renders `content` exactly
// and nests its segments at most kMaxSegmentDepth (segment_file.h) levels
// below the top level. Its status is `parsed`, or `parsed_with_errors` when
// the grammar found errors below the top level (a container whose body holds
// one is kept whole). Failures: Unsupported without a grammar (or with one
// whose ABI the runtime refuses); Failed when the parse yields no tree or an
// error or missing node sits directly under the root; FailedWith for content
// longer than kMaxTreeSitterBytes, a cut that would split a character, a
// render that differs from `content`, or containers nested deeper than
// kMaxSegmentDepth.
TreeSitterOutcome segment_with_tree_sitter(std::string_view path, std::string_view content,
                                           Language language, const protocol::FileState* previous);

}  // namespace norle::analysis
