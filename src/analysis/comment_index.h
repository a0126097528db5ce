// The comments of a parsed text, found by where they start.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "comment_kinds.h"
#include "ts_parser.h"

namespace norle::analysis {

// A comment node of the tree, [start, end).
struct CommentSpan {
  std::uint32_t start;
  std::uint32_t end;
};

// The comments of a tree are its nodes of a comment kind that lie inside
// no other comment. A look-up descends along the offset asked for, so the
// tree is not walked whole: the children of each node on the way are
// listed once while later look-ups stay inside it, and searched by halves.
// One index serves one thread.
class CommentIndex {
 public:
  // Comments given as spans, in increasing order of start.
  CommentIndex(std::vector<CommentSpan> spans);  // NOLINT(google-explicit-constructor)
  // The comments of the tree under `root`; the tree outlives the index.
  CommentIndex(TSNode root, const CommentKinds& kinds);
  // The same, with the children of `root` already listed in order.
  CommentIndex(TSNode root, std::vector<TSNode> root_children, const CommentKinds& kinds);

  // The comment that starts at `offset`, or none.
  std::optional<CommentSpan> starting_at(std::uint32_t offset) const;

 private:
  struct Level {
    TSNode node;
    std::vector<TSNode> children;
  };
  std::optional<CommentSpan> in_tree(std::uint32_t offset) const;
  // Makes `node` the deepest level, its children listed.
  void enter(TSNode node) const;

  std::vector<CommentSpan> spans_;
  const CommentKinds* kinds_ = nullptr;
  // From the root down to the node the last look-up stopped in; the
  // levels past depth_ keep their lists' memory for reuse.
  mutable std::vector<Level> levels_;
  mutable std::size_t depth_ = 0;
  mutable std::optional<TreeCursor> cursor_;
};

}  // namespace norle::analysis
