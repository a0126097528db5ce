// Small segment trees and states for the tests of reports and anchors.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::protocol::testing {

// An empty `text` is replaced by a body made from the path, so "f" gives "f() {}" and a newline. A
// symbol with truly empty text cannot be built here.
inline Segment symbol(const std::string& file, const std::string& path, SymbolKind kind,
                      std::string text = {}) {
  if (text.empty()) text = path + "() {}\n";
  return Segment::new_leaf(SegmentKind::Symbol, SymbolId{file, path, kind}, std::move(text),
                           std::nullopt);
}

// Trivia carries no symbol id, unlike the leaves made by symbol().
inline Segment trivia(std::string text) {
  return Segment::new_leaf(SegmentKind::Trivia, std::nullopt, std::move(text), std::nullopt);
}

inline std::shared_ptr<const FileState> file(const std::string& path, std::vector<Segment> segments,
                                             FileStatus status = FileStatus::Parsed) {
  // The state is shared as const, so several workstream states can hold the same file.
  return std::make_shared<const FileState>(
      FileState{path, status, std::move(segments), std::nullopt, std::nullopt});
}

inline WorkstreamState state(std::initializer_list<std::shared_ptr<const FileState>> files) {
  StateFiles map;
  // Each file is keyed by its own path, and the pointers are dereferenced, so none may be null.
  for (const auto& f : files) map.emplace(f->path, f);
  return WorkstreamState::from_files(std::move(map));
}

}  // namespace norle::protocol::testing
