/*
 * Parses one small source in each supported language and compares two answers for every node of
 * the tree: the symbol lookup in CommentKinds and a search for "comment" in the node's kind name.
 * The parser and grammar come first, then the tree, then a cursor that visits the nodes in
 * pre-order.
 */
#include "comment_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ts_parser.h"

namespace norle::analysis {
namespace {

// Every node of every grammar's sample is a comment by the table exactly
// when its kind's name says so, aliased kinds included.
TEST(CommentKinds, AgreeWithTheKindNames) {
  struct Case {
    Language language;
    std::string_view source;
  };
  const Case cases[] = {
      {Language::Rust, "//! inner\n/// doc\nfn a() { /* b */ }\n// c\n"},
      {Language::TypeScript, "/** doc */\nfunction a() {} // b\n"},
      {Language::Tsx, "const a = <div>{/* b */}</div>; // c\n"},
      {Language::Python, "# a\ndef f():\n    pass  # b\n"},
      {Language::Go, "package p\n// a\nfunc f() {} /* b */\n"},
      {Language::Java, "/** a */\nclass A { // b\n}\n"},
      {Language::CSharp, "/// <summary>a</summary>\nclass A { /* b */ }\n"},
      {Language::Swift, "// a\n/* b /* nested */ */\nfunc f() {}\n"},
      {Language::Php, "<?php\n# a\n// b\n/* c */\nfunction f() {}\n"},
      {Language::Css, "/* a */\na { color: red; /* b */ }\n"},
      {Language::Scss, "// a\n/* b */\na { b: c; }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ParserHandle parser(ts_parser_new());
    ASSERT_TRUE(ts_parser_set_language(parser.get(), grammar_for_language(c.language)()));
    TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, c.source.data(),
                                           static_cast<std::uint32_t>(c.source.size())));
    // The table is fetched for the same language that chose the grammar, because symbol numbers
    // mean something only within one grammar.
    const CommentKinds& kinds = comment_kinds(c.language);
    std::size_t comments = 0;
    TreeCursor cursor(ts_tree_root_node(tree.get()));
    bool more = true;
    while (more) {
      TSNode node = cursor.node();
      bool named_comment = node_kind(node).find("comment") != std::string_view::npos;
      EXPECT_EQ(kinds.is_comment(node), named_comment) << node_kind(node);
      comments += named_comment;
      // Going down comes first, so a node is checked before its children and its children before
      // its next sibling.
      if (ts_tree_cursor_goto_first_child(cursor.get())) continue;
      // A node without children climbs until some ancestor has a next sibling. Failing to find a
      // parent means the cursor is back at the root, which ends both loops.
      while (!ts_tree_cursor_goto_next_sibling(cursor.get())) {
        if (!ts_tree_cursor_goto_parent(cursor.get())) {
          more = false;
          break;
        }
      }
    }
    // Without this floor, a sample that yielded no comment nodes would pass with false on both
    // sides.
    EXPECT_GE(comments, 2u);
  }
}

}  // namespace
}  // namespace norle::analysis
