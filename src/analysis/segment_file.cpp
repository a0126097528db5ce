/*
 * Turns the text of one file into a FileState, and keeps the previous state when that still
 * renders the same text. segment_file tries three outcomes in order: a binary state for bytes that
 * are not UTF-8, the previous state moved to the new path, and a fresh cut. The fresh cut takes
 * two steps, segment_plainly and then name_segments; the first does not look at a previous state,
 * so its result depends on path, text and language alone. Text that no segmenter can cut becomes
 * one segment over the whole file, so callers get a state and no error.
 */
#include "norle/analysis/segment_file.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json_segmenter.h"
#include "norle/analysis/symbol_ids.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/base/utf8.h"
#include "norle/protocol/values/content_hash.h"
#include "segment_steps.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;

// True when the segments render exactly `content` and nest no deeper than
// kMaxSegmentDepth. Walks without recursion and stops at the first
// difference, building no text.
bool renders_exactly(const std::vector<Segment>& segments, std::string_view content) {
  struct Frame {
    const Segment* segment;
    std::size_t next_child;
  };
  // The open segments from a top-level one downwards. A segment's text is consumed before it is
  // pushed and its footer just before it is popped, with the children in between, which is the
  // order of rendering.
  std::vector<Frame> open;
  std::size_t offset = 0;
  auto consume = [&](const std::string& piece) {
    // substr shortens its count at the end of `content`, so a piece longer than what is left
    // compares unequal. offset grows after a match only and so stays within the content.
    if (content.substr(offset, piece.size()) != piece) return false;
    offset += piece.size();
    return true;
  };
  for (const Segment& top : segments) {
    if (!consume(top.text)) return false;
    open.push_back(Frame{&top, 0});
    while (!open.empty()) {
      Frame& frame = open.back();
      if (frame.next_child == frame.segment->children.size()) {
        if (!consume(frame.segment->footer)) return false;
        open.pop_back();
        continue;
      }
      // next_child advances before the push_back below, which may move the stack's storage and
      // leave `frame` dangling.
      const Segment& child = frame.segment->children[frame.next_child++];
      // The number of open frames is the level of this child: with one top-level segment open it
      // is 1. Level kMaxSegmentDepth still passes, the one below it does not.
      if (open.size() > kMaxSegmentDepth) return false;
      if (!consume(child.text)) return false;
      open.push_back(Frame{&child, 0});
    }
  }
  // Refuses a state that matches just the beginning of the content.
  return offset == content.size();
}

bool previous_renders(const FileState& previous, std::string_view content) {
  // A withheld state is compared by its placeholder, whatever its segments hold.
  if (previous.withheld) return content == protocol::purge_placeholder(previous.withheld->purge);
  return renders_exactly(previous.segments, content);
}

FileState binary_file_state(std::string_view path, std::string_view content) {
  FileState state;
  state.path = normalize_segment_path(path);
  state.status = FileStatus::Binary;
  state.blob = protocol::hash_bytes(content);
  return state;
}

}  // namespace

bool is_text_content(std::string_view content) { return base::is_valid_utf8(content); }

bool reuses_previous(const FileState* previous, std::string_view content) {
  // A state with a blob has to be ruled out first: a binary state has no segments and would
  // otherwise count as rendering empty content.
  return previous && !previous->blob && previous_renders(*previous, content);
}

FileState reused_state(std::string_view path, const FileState& previous) {
  FileState reused = previous;
  reroot_ids(reused, normalize_segment_path(path));
  return reused;
}

FileState segment_file(std::string_view path, std::string_view content, Language language,
                       const FileState* previous) {
  if (!is_text_content(content)) return binary_file_state(path, content);
  if (reuses_previous(previous, content)) return reused_state(path, *previous);
  return name_segments(segment_plainly(path, content, language), previous);
}

PlainSegmentation segment_plainly(std::string_view path, std::string_view content,
                                  Language language) {
  using Naming = PlainSegmentation::Naming;
  // When cut_json returns nothing, control falls through to the tree-sitter attempt rather than
  // failing.
  if (language == Language::None && is_json_path(path)) {
    if (std::optional<FileState> json = cut_json(path, content)) {
      return {std::move(*json), Naming::JsonMembers};
    }
  }
  TreeSitterOutcome outcome = cut_with_tree_sitter(path, content, language);
  if (FileState* state = std::get_if<FileState>(&outcome))
    return {std::move(*state), Naming::Symbols};
  const auto& failure = std::get<TreeSitterFailure>(outcome);
  // Opaque means that there is no grammar to try; other failures, such as text over the size
  // limit, give Unparseable.
  FileStatus status = failure.kind == TreeSitterFailure::Kind::Unsupported
                          ? FileStatus::Opaque
                          : FileStatus::Unparseable;
  return {whole_file_segment(path, content, status), Naming::None};
}

FileState name_segments(PlainSegmentation plain, const FileState* previous) {
  switch (plain.naming) {
    case PlainSegmentation::Naming::None:
      break;
    case PlainSegmentation::Naming::Symbols:
      assign_symbol_ids(plain.state, previous);
      break;
    case PlainSegmentation::Naming::JsonMembers:
      name_json_segments(plain.state, previous);
      break;
  }
  return std::move(plain.state);
}

FileState whole_file_segment(std::string_view path, std::string_view content, FileStatus status) {
  FileState state;
  state.path = normalize_segment_path(path);
  state.status = status;
  // Empty content gets no segment at all, and so still renders as itself.
  if (!content.empty()) {
    state.segments.push_back(
        Segment::new_leaf(protocol::SegmentKind::File,
                          protocol::SymbolId{state.path, "<file>", protocol::SymbolKind::File},
                          std::string(content), std::nullopt));
  }
  return state;
}

void reroot_ids(FileState& state, std::string_view file) {
  state.path = file;
  reroot_segment_ids(state.segments, file);
}

void reroot_segment_ids(std::vector<Segment>& segments, std::string_view file) {
  // The list pointers stay valid through the walk because it changes ids and leaves the vectors as
  // they are.
  std::vector<std::vector<Segment>*> lists{&segments};
  while (!lists.empty()) {
    std::vector<Segment>* list = lists.back();
    lists.pop_back();
    for (Segment& segment : *list) {
      if (segment.id) segment.id->file = file;
      if (!segment.children.empty()) lists.push_back(&segment.children);
    }
  }
}

}  // namespace norle::analysis
