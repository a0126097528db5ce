/*
 * Finds the comment that starts at a byte offset, either by binary search over given spans or by
 * descending a syntax tree. The descent keeps its path in the first depth_ levels, root first, and
 * the next look-up resumes from it, so even const look-ups change shared state. Both tree
 * constructors fill the root level, which in_tree() reads without a check.
 */
#include "comment_index.h"

#include <algorithm>
#include <utility>

namespace norle::analysis {

namespace {

bool holds(TSNode node, std::uint32_t offset) {
  return ts_node_start_byte(node) <= offset && offset < ts_node_end_byte(node);
}

}  // namespace

CommentIndex::CommentIndex(std::vector<CommentSpan> spans) : spans_(std::move(spans)) {}

CommentIndex::CommentIndex(TSNode root, const CommentKinds& kinds) : kinds_(&kinds) {
  cursor_.emplace(root);
  enter(root);
}

CommentIndex::CommentIndex(TSNode root, std::vector<TSNode> root_children,
                           const CommentKinds& kinds)
    : kinds_(&kinds) {
  cursor_.emplace(root);
  levels_.push_back(Level{root, std::move(root_children)});
  depth_ = 1;
}

std::optional<CommentSpan> CommentIndex::starting_at(std::uint32_t offset) const {
  // Only the tree constructors set kinds_, so it tells the two forms apart.
  if (kinds_) return in_tree(offset);
  auto it = std::lower_bound(
      spans_.begin(), spans_.end(), offset,
      [](const CommentSpan& comment, std::uint32_t value) { return comment.start < value; });
  if (it == spans_.end() || it->start != offset) return std::nullopt;
  return *it;
}

std::optional<CommentSpan> CommentIndex::in_tree(std::uint32_t offset) const {
  const TSNode root = levels_.front().node;
  if (kinds_->is_comment(root)) {
    if (ts_node_start_byte(root) != offset) return std::nullopt;
    return CommentSpan{offset, ts_node_end_byte(root)};
  }
  // Back up to the deepest node of the last descent that holds the offset.
  while (depth_ > 1 && !holds(levels_[depth_ - 1].node, offset)) --depth_;
  while (true) {
    // Fetched anew on each turn, since enter() may grow levels_ and move what this refers to.
    const std::vector<TSNode>& children = levels_[depth_ - 1].children;
    // Siblings do not overlap: the first that ends after the offset holds
    // it, or lies after it.
    auto it = std::partition_point(children.begin(), children.end(),
                                   [&](TSNode child) { return ts_node_end_byte(child) <= offset; });
    // With children [0, 5) and [7, 9), offset 5 picks the second, which starts at 7, so the gap
    // gives none.
    if (it == children.end() || ts_node_start_byte(*it) > offset) return std::nullopt;
    const TSNode node = *it;
    if (kinds_->is_comment(node)) {
      // An offset inside a comment gives none, and comments nested in it are not searched.
      if (ts_node_start_byte(node) != offset) return std::nullopt;
      return CommentSpan{offset, ts_node_end_byte(node)};
    }
    enter(node);
  }
}

void CommentIndex::enter(TSNode node) const {
  if (depth_ == levels_.size()) levels_.emplace_back();
  Level& level = levels_[depth_++];
  level.node = node;
  level.children.clear();
  TSTreeCursor* cursor = cursor_->get();
  ts_tree_cursor_reset(cursor, node);
  // A leaf keeps an empty list, which ends the descent on the next turn.
  if (!ts_tree_cursor_goto_first_child(cursor)) return;
  do {
    level.children.push_back(ts_tree_cursor_current_node(cursor));
  } while (ts_tree_cursor_goto_next_sibling(cursor));
}

}  // namespace norle::analysis
