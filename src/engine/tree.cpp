/*
 * Finds segments in a file's tree by symbol id, addresses them by index paths, and marks a longest
 * increasing subsequence. A path lists one child index per level, and symbol_parent drops its last
 * index to reach the enclosing segment.
 */
#include "norle/engine/tree.h"

namespace norle::engine {
namespace {

using protocol::Segment;
using protocol::SymbolId;

bool find_into(const std::vector<Segment>& segments, const SymbolId& id, IndexPath& path) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    path.push_back(i);
    // On success the path is left as it stands, naming the match; otherwise the index is popped,
    // so a failed search leaves `path` as it was.
    if (segments[i].id == id || find_into(segments[i].children, id, path)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

std::optional<IndexPath> find_symbol_path(const std::vector<Segment>& segments,
                                          const SymbolId& id) {
  IndexPath path;
  if (find_into(segments, id, path)) return path;
  return std::nullopt;
}

const std::vector<Segment>& children_at_path(const std::vector<Segment>& segments,
                                             const IndexPath& path) {
  // The empty path names the top-level list, which belongs to no segment.
  return path.empty() ? segments : segment_at_path(segments, path).children;
}

std::vector<Segment>& children_at_path(std::vector<Segment>& segments, const IndexPath& path) {
  return path.empty() ? segments : segment_at_path_mut(segments, path).children;
}

SymbolParent symbol_parent(const protocol::FileState& file, const SymbolId& id) {
  std::optional<IndexPath> path = find_symbol_path(file.segments, id);
  if (!path) return NotInFile{};
  if (path->size() == 1) return NoNamedParent{};
  path->pop_back();
  const Segment& parent = segment_at_path(file.segments, *path);
  if (!parent.id) return NoNamedParent{};
  return *parent.id;
}

std::vector<bool> longest_increasing_subsequence(std::span<const std::uint64_t> values) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // tails[k] is the position of the smallest value ending an increasing run of k + 1 values. For
  // 3, 1, 2 it goes [0], [1], [1, 2], and the marks are false, true, true.
  std::vector<std::size_t> tails;
  std::vector<std::size_t> predecessor(values.size(), kNone);
  for (std::size_t j = 0; j < values.size(); ++j) {
    const std::uint64_t e = values[j];
    if (tails.empty()) {
      tails.push_back(j);
      continue;
    }
    // k: how many leading tails hold a value below e.
    std::size_t base = 0;
    std::size_t size = tails.size();
    while (size > 1) {
      const std::size_t half = size / 2;
      if (values[tails[base + half]] < e) base += half;
      size -= half;
    }
    // An equal value replaces the tail and does not extend it, so the subsequence is strictly
    // increasing.
    const std::size_t k = values[tails[base]] < e ? base + 1 : base;
    if (k > 0) predecessor[j] = tails[k - 1];
    if (k == tails.size()) {
      tails.push_back(j);
    } else {
      tails[k] = j;
    }
  }
  std::vector<bool> marks(values.size(), false);
  if (!tails.empty()) {
    for (std::size_t p = tails.back(); p != kNone; p = predecessor[p]) marks[p] = true;
  }
  return marks;
}

}  // namespace norle::engine
