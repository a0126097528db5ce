// Helpers for the segmentation tests.
#pragma once

#include <string>
#include <string_view>

#include "norle/analysis/symbol_ids.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/protocol/states/file_state.h"

namespace norle::analysis {

// One line per segment in pre-order, indented two spaces per level:
// "<symbol kind> <qualified path>", the path in base form (without the
// decorations id assignment adds).
inline std::string outline(const protocol::FileState& state) {
  std::string out;
  auto add = [&](auto& self, const protocol::Segment& segment, std::size_t level) -> void {
    out.append(2 * level, ' ');
    out += segment.id ? std::string(protocol::name(segment.id->kind)) + " " +
                            base_symbol_id(segment.id->qualified_path)
                      : std::string("-");
    out += '\n';
    for (const protocol::Segment& child : segment.children) self(self, child, level + 1);
  };
  for (const protocol::Segment& segment : state.segments) add(add, segment, 0);
  return out;
}

// The state segment_with_tree_sitter yields, or an empty state with the
// failure's message as path (so that a test's comparison shows it).
inline protocol::FileState segment_or_failure(std::string_view path, std::string_view content,
                                              Language language,
                                              const protocol::FileState* previous = nullptr) {
  TreeSitterOutcome outcome = segment_with_tree_sitter(path, content, language, previous);
  if (auto* state = std::get_if<protocol::FileState>(&outcome)) return std::move(*state);
  const auto& failure = std::get<TreeSitterFailure>(outcome);
  protocol::FileState failed;
  failed.path = "failure " + std::to_string(static_cast<int>(failure.kind)) + " " + failure.message;
  return failed;
}

}  // namespace norle::analysis
