// The flattened view of a segment tree that id assignment works on.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "norle/analysis/symbol_ids.h"
#include "norle/base/error.h"
#include "norle/base/hex.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/symbol_names.h"

namespace norle::analysis {
namespace {

using protocol::Segment;
using protocol::SymbolKind;

// Decides what both walks below report. Trivia and segments without an id are left out, but their
// children are still visited.
bool has_entry(const Segment& segment) {
  return segment.id && segment.id->kind != SymbolKind::Trivia;
}

// One open segment of the pre-order walk.
struct Frame {
  // Points into the caller's tree, which must stay unchanged during the walk.
  const Segment* segment;
  std::size_t next_child;
  std::size_t render_start;  // where its rendering starts
  std::size_t entry;         // its entry, or kNoEntry
};
constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// The size of the tree's rendering, summed without recursion.
std::size_t rendered_size(const std::vector<Segment>& segments) {
  std::size_t size = 0;
  // Lists are taken in no particular order, which is fine for a sum.
  std::vector<const std::vector<Segment>*> lists{&segments};
  while (!lists.empty()) {
    const std::vector<Segment>* list = lists.back();
    lists.pop_back();
    for (const Segment& segment : *list) {
      size += segment.text.size() + segment.footer.size();
      if (!segment.children.empty()) lists.push_back(&segment.children);
    }
  }
  return size;
}

// Serves both the const and the mutable lookup, the result taking its constness from the argument.
// The path {2, 0} leads to the first child of the third top-level segment.
template <typename Segments>
auto& walk_index_path(Segments& segments, const IndexPath& path) {
  NORLE_CHECK(!path.empty());
  auto* list = &segments;
  for (std::size_t depth = 0;; ++depth) {
    NORLE_CHECK_MSG(path[depth] < list->size(), "index path within the tree");
    auto& segment = (*list)[path[depth]];
    if (depth + 1 == path.size()) return segment;
    list = &segment.children;
  }
}

}  // namespace

// Strips the hash that id assignment adds. With H standing for a valid hash, "f<stmt:H>" becomes
// "f<stmt>" and "foo#H" becomes "foo". A tail that is not a decoration hash is part of the name
// and stays.
std::string base_symbol_id(std::string_view q) {
  constexpr std::string_view kStmtOpen = "<stmt:";
  std::size_t stmt = q.rfind(kStmtOpen);
  if (stmt != std::string_view::npos && q.back() == '>') {
    std::size_t inner = stmt + kStmtOpen.size();
    if (q.size() > inner && protocol::is_decoration_hash(q.substr(inner, q.size() - 1 - inner))) {
      std::string out(q.substr(0, stmt));
      out += "<stmt>";
      return out;
    }
  }
  std::size_t hash = q.rfind('#');
  if (hash != std::string_view::npos && protocol::is_decoration_hash(q.substr(hash + 1))) {
    return std::string(q.substr(0, hash));
  }
  return std::string(q);
}

// Lists the segments with entries in pre-order, using an explicit stack so that deep nesting
// cannot exhaust the call stack. An entry is created when its segment opens, and its text is
// filled in when the segment closes.
std::vector<FlatEntry> flatten_segments(const std::vector<Segment>& segments, bool base_names,
                                        EntryTexts texts) {
  // The tree is rendered once; each entry's text is the slice its segment
  // rendered into.
  const bool with_texts = texts == EntryTexts::With;
  std::vector<FlatEntry> entries;
  std::string rendered;
  if (with_texts) rendered.reserve(rendered_size(segments));
  std::vector<Frame> open;
  IndexPath path;

  auto open_segment = [&](const Segment& segment, std::size_t position) {
    path.push_back(position);
    std::size_t entry = kNoEntry;
    if (has_entry(segment)) {
      entry = entries.size();
      const std::string& name = segment.id->qualified_path;
      entries.push_back(FlatEntry{path, segment.id->kind, base_names ? base_symbol_id(name) : name,
                                  std::string(), hash8(segment.body_hash)});
    }
    // The start offset is taken before the segment's own text is appended. Offsets, unlike views,
    // stay valid when the buffer grows.
    open.push_back(Frame{&segment, 0, rendered.size(), entry});
    if (with_texts) rendered += segment.text;
  };
  // By now all children have been rendered, so the buffer from the start offset to its end is
  // exactly this segment: its text, its children and its footer. The frame is popped last because
  // its fields are read until then.
  auto close_segment = [&] {
    const Frame& top = open.back();
    if (with_texts) rendered += top.segment->footer;
    if (with_texts && top.entry != kNoEntry) {
      std::string_view full = std::string_view(rendered).substr(top.render_start);
      entries[top.entry].text = std::string(protocol::normalize_for_hash(full));
    }
    open.pop_back();
    path.pop_back();
  };

  for (std::size_t i = 0; i < segments.size(); ++i) {
    open_segment(segments[i], i);
    while (!open.empty()) {
      Frame& top = open.back();
      if (top.next_child < top.segment->children.size()) {
        // The position is advanced before the child is opened, since opening pushes a frame and
        // may move the one that top refers to.
        std::size_t child = top.next_child++;
        open_segment(top.segment->children[child], child);
      } else {
        close_segment();
      }
    }
  }
  return entries;
}

// Uses the same filter and order as flatten_segments, so for one tree the elements at equal
// positions belong together. The pointers refer into the given vectors and become invalid if those
// are resized.
std::vector<Segment*> named_segments(std::vector<Segment>& segments) {
  std::vector<Segment*> named;
  std::vector<std::vector<Segment>*> lists{&segments};
  std::vector<std::size_t> next{0};
  // Pre-order without recursion: the open lists and where each goes on.
  while (!lists.empty()) {
    std::vector<Segment>& list = *lists.back();
    if (next.back() == list.size()) {
      lists.pop_back();
      next.pop_back();
      continue;
    }
    // Moves past this segment before its children are pushed, so the walk resumes at the next
    // sibling.
    Segment& segment = list[next.back()++];
    if (has_entry(segment)) named.push_back(&segment);
    if (!segment.children.empty()) {
      lists.push_back(&segment.children);
      next.push_back(0);
    }
  }
  return named;
}

// Keeps the first 4 bytes as 8 hex digits, so different bodies can share a value.
std::string hash8(const protocol::Hash& body_hash) {
  return base::hex_encode(std::span<const std::uint8_t>(body_hash.bytes.data(), 4));
}

// Returns the ids as stored in the tree, even if the entries were flattened with base names. The
// result at position i belongs to entry i, and the entries must come from this same previous
// state, as their index paths are followed in it.
std::vector<protocol::SymbolId> carry_previous_ids(const std::vector<FlatEntry>& old_entries,
                                                   const protocol::FileState& previous) {
  std::vector<protocol::SymbolId> ids;
  ids.reserve(old_entries.size());
  for (const FlatEntry& entry : old_entries) {
    const Segment& segment = segment_at_index_path(previous.segments, entry.index_path);
    NORLE_CHECK_MSG(segment.id.has_value(), "flattened");
    ids.push_back(*segment.id);
  }
  return ids;
}

const Segment& segment_at_index_path(const std::vector<Segment>& segments, const IndexPath& path) {
  return walk_index_path(segments, path);
}

Segment& segment_at_index_path(std::vector<Segment>& segments, const IndexPath& path) {
  return walk_index_path(segments, path);
}

}  // namespace norle::analysis
