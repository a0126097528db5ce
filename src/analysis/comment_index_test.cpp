#include "comment_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "norle/analysis/language.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

// Every comment of the tree by a walk of all of it: the nodes of a comment
// kind, the inside of a comment not entered.
std::map<std::uint32_t, std::uint32_t> walked_comments(TSNode root, const CommentKinds& kinds) {
  std::map<std::uint32_t, std::uint32_t> comments;
  TreeCursor cursor(root);
  while (true) {
    TSNode node = cursor.node();
    bool comment = kinds.is_comment(node);
    if (comment) comments.emplace(ts_node_start_byte(node), ts_node_end_byte(node));
    if (!comment && ts_tree_cursor_goto_first_child(cursor.get())) continue;
    while (!ts_tree_cursor_goto_next_sibling(cursor.get())) {
      if (!ts_tree_cursor_goto_parent(cursor.get())) return comments;
    }
  }
}

// The index finds at every offset the comment a walk of the whole tree
// finds there, whatever the order of the look-ups: forwards, backwards,
// and at random, which backs up out of nodes and enters them again.
TEST(CommentIndex, FindsWhatAWalkOfTheWholeTreeFinds) {
  struct Case {
    Language language;
    std::string_view source;
  };
  const Case cases[] = {
      {Language::Rust,
       "//! inner\nuse a; // after use\nimpl A {\n    /// doc\n    fn a() { /* b */ 1 } // c\n"
       "    fn b() {}\n}\n// last\n"},
      {Language::Python,
       "# a\nclass A:\n    x = 1  # b\n    def f(self):\n        # c\n        return 2\n# d\n"},
      {Language::TypeScript,
       "/** doc */\nfunction a() { return 1; } // b\nclass C { m() {} /* c */ }\n"},
      {Language::Tsx, "const a = <div>{/* b */}</div>; // c\n"},
      {Language::Swift, "// a\n/* b /* nested */ */\nfunc f() {} // c\n"},
      {Language::Css, "/* a */\na { color: red; /* b */ }\n"},
      {Language::Rust, "fn a( { // broken\n  1 /* x */\n}\nfn b() {} // tail\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ParserHandle parser(ts_parser_new());
    ASSERT_TRUE(ts_parser_set_language(parser.get(), grammar_for_language(c.language)()));
    TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, c.source.data(),
                                           static_cast<std::uint32_t>(c.source.size())));
    const TSNode root = ts_tree_root_node(tree.get());
    const CommentKinds& kinds = comment_kinds(c.language);
    const std::map<std::uint32_t, std::uint32_t> expected = walked_comments(root, kinds);
    ASSERT_GE(expected.size(), 2u);

    std::vector<std::uint32_t> forwards(c.source.size() + 1);
    std::iota(forwards.begin(), forwards.end(), 0u);
    std::vector<std::uint32_t> backwards(forwards.rbegin(), forwards.rend());
    std::vector<std::uint32_t> shuffled = forwards;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const std::vector<std::uint32_t>* order : {&forwards, &backwards, &shuffled}) {
      const CommentIndex index(root, kinds);
      for (std::uint32_t offset : *order) {
        SCOPED_TRACE(offset);
        const std::optional<CommentSpan> found = index.starting_at(offset);
        const auto want = expected.find(offset);
        ASSERT_EQ(found.has_value(), want != expected.end());
        if (found) {
          EXPECT_EQ(found->end, want->second);
        }
      }
    }
  }
}

// An index given the root's children, as the segmenter lists them, finds
// at every offset what the index that lists them itself finds.
TEST(CommentIndex, GivenTheTopLevelFindsTheSame) {
  const std::string_view source =
      "// a\nuse a; /* b */\nimpl A {\n    // c\n    fn a() {} // d\n}\n/* e */ fn b() {}\n";
  ParserHandle parser(ts_parser_new());
  ASSERT_TRUE(ts_parser_set_language(parser.get(), grammar_for_language(Language::Rust)()));
  TreeHandle tree(ts_parser_parse_string(parser.get(), nullptr, source.data(),
                                         static_cast<std::uint32_t>(source.size())));
  const TSNode root = ts_tree_root_node(tree.get());
  const CommentKinds& kinds = comment_kinds(Language::Rust);
  std::vector<TSNode> top_level;
  for_each_child(root, [&](TSNode child) { top_level.push_back(child); });
  const CommentIndex listing(root, kinds);
  const CommentIndex given(root, top_level, kinds);
  std::size_t found = 0;
  for (std::uint32_t offset = 0; offset <= source.size(); ++offset) {
    SCOPED_TRACE(offset);
    const std::optional<CommentSpan> want = listing.starting_at(offset);
    const std::optional<CommentSpan> got = given.starting_at(offset);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (got) {
      EXPECT_EQ(got->end, want->end);
      ++found;
    }
  }
  EXPECT_EQ(found, 5u);
}

}  // namespace
}  // namespace norle::analysis
