// Owning handles over the tree-sitter C runtime, and child walks.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace norle::analysis {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using ParserHandle = std::unique_ptr<TSParser, ParserDeleter>;
using TreeHandle = std::unique_ptr<TSTree, TreeDeleter>;

// A tree cursor, deleted with its scope.
class TreeCursor {
 public:
  explicit TreeCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
  TreeCursor(const TreeCursor&) = delete;
  TreeCursor& operator=(const TreeCursor&) = delete;

  TSTreeCursor* get() { return &cursor_; }
  TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }

 private:
  TSTreeCursor cursor_;
};

// Calls `visit(TSNode)` on every child of `node`, named or not, in order.
// One cursor walk: linear in the number of children, where indexed access
// (ts_node_child) is quadratic.
template <typename Visit>
void for_each_child(TSNode node, Visit&& visit) {
  TreeCursor cursor(node);
  if (!ts_tree_cursor_goto_first_child(cursor.get())) return;
  do {
    visit(cursor.node());
  } while (ts_tree_cursor_goto_next_sibling(cursor.get()));
}

// The first child, named or not, for which `pred(TSNode)` holds; stops there.
template <typename Pred>
std::optional<TSNode> find_child(TSNode node, Pred&& pred) {
  TreeCursor cursor(node);
  if (!ts_tree_cursor_goto_first_child(cursor.get())) return std::nullopt;
  do {
    TSNode child = cursor.node();
    if (pred(child)) return child;
  } while (ts_tree_cursor_goto_next_sibling(cursor.get()));
  return std::nullopt;
}

inline std::string_view node_kind(TSNode node) { return ts_node_type(node); }

// True for an ERROR node and for a MISSING node.
inline bool is_error_or_missing(TSNode node) {
  return ts_node_is_error(node) || ts_node_is_missing(node);
}

// True when a child of `node` is an ERROR or MISSING node.
inline bool has_error_child(TSNode node) {
  return find_child(node, is_error_or_missing).has_value();
}

}  // namespace norle::analysis
