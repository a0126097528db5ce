/*
 * Checks the helpers that locate segments in a tree by symbol id, and the name, ordering and text
 * utilities beside them. One test builds a small tree, finds index paths in it, follows such paths
 * back to segments and child lists, then asks a FileState for the parents of symbols. The others
 * compare results with literal values or small tables.
 */
#include "norle/engine/tree.h"

#include <gtest/gtest.h>

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;

// Path and kind are fixed, so two ids are equal exactly when their names are; the tree below
// relies on this to repeat "C".
SymbolId rs_fn(std::string q) { return SymbolId{"a.rs", std::move(q), SymbolKind::Function}; }

Segment leaf(std::optional<SymbolId> id, std::string text = "x") {
  return Segment::new_leaf(SegmentKind::Symbol, std::move(id), std::move(text), std::nullopt);
}

Segment container(std::optional<SymbolId> id, std::vector<Segment> children) {
  return Segment::new_container(SegmentKind::Symbol, std::move(id), "{", std::move(children), "}",
                                std::nullopt);
}

TEST(TreeTest, FileSymbolId) {
  const SymbolId id = file_symbol_id("src/a.rs");
  EXPECT_EQ(id, (SymbolId{"src/a.rs", "<file>", SymbolKind::File}));
  EXPECT_TRUE(is_file_symbol(id));
  // The path plays no part in the check: "other" passes, while a different kind or one extra
  // character in the name fails.
  EXPECT_TRUE(is_file_symbol({"other", "<file>", SymbolKind::File}));
  EXPECT_FALSE(is_file_symbol({"src/a.rs", "<file>", SymbolKind::Module}));
  EXPECT_FALSE(is_file_symbol({"src/a.rs", "<file>x", SymbolKind::File}));
}

TEST(TreeTest, FindsPathsInPreOrderAndWalksThem) {
  // [a, C{m, C}, b, -{n}]: the inner C repeats the outer one's id.
  std::vector<Segment> top = {leaf(rs_fn("a")),
                              container(rs_fn("C"), {leaf(rs_fn("m")), leaf(rs_fn("C"))}),
                              leaf(rs_fn("b")), container(std::nullopt, {leaf(rs_fn("n"))})};
  EXPECT_EQ(find_symbol_path(top, rs_fn("b")), (IndexPath{2}));
  EXPECT_EQ(find_symbol_path(top, rs_fn("m")), (IndexPath{1, 0}));
  // Both {1} and {1, 1} carry this id; pre-order reaches the container before its children, so the
  // outer one is found.
  EXPECT_EQ(find_symbol_path(top, rs_fn("C")), (IndexPath{1}));
  EXPECT_EQ(find_symbol_path(top, rs_fn("n")), (IndexPath{3, 0}));
  EXPECT_EQ(find_symbol_path(top, rs_fn("zz")), std::nullopt);
  EXPECT_EQ(find_symbol_path({}, rs_fn("a")), std::nullopt);

  EXPECT_EQ(segment_at_path(top, {1, 0}).id, rs_fn("m"));
  // Addresses are compared to show that the list itself comes back, not a copy; the empty path
  // stands for the top level.
  EXPECT_EQ(&children_at_path(top, {}), &top);
  EXPECT_EQ(&children_at_path(top, {1}), &top[1].children);
  segment_at_path_mut(top, {1, 1}).text = "y";
  EXPECT_EQ(top[1].children[1].text, "y");

  FileState file;
  file.segments = top;
  EXPECT_EQ(symbol_parent(file, rs_fn("m")), SymbolParent(rs_fn("C")));
  EXPECT_EQ(symbol_parent(file, rs_fn("a")), SymbolParent(NoNamedParent{}));
  // The container around "n" has no id, so "n" counts as unparented just like top-level "a"; an
  // absent symbol gives the distinct NotInFile.
  EXPECT_EQ(symbol_parent(file, rs_fn("n")), SymbolParent(NoNamedParent{}));
  EXPECT_EQ(symbol_parent(file, rs_fn("zz")), SymbolParent(NotInFile{}));
}

// A "#" suffix is dropped whole, so the dot in "foo#0123abcd.2" does not split the name, and a
// single colon, as in "<stmt:0123abcd>", is no separator either.
TEST(TreeTest, LeafNames) {
  const struct {
    std::string_view q, leaf;
  } cases[] = {
      {"app::model::Type.method", "method"},
      {"pkg.Cls.run", "run"},
      {"foo#0123abcd.2", "foo"},
      {"f::<stmt:0123abcd>", "<stmt:0123abcd>"},
      {"a::b::c", "c"},
      {"a.b", "b"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(symbol_leaf_name(c.q), c.leaf) << c.q;
}

// Increase is strict, so {1, 1} marks one element. Among equally long answers the marks fall on
// the later end: {0, 5, 1, 2, 6, 3} keeps 0, 1, 2, 3 rather than 0, 1, 2, 6.
TEST(TreeTest, LongestIncreasingSubsequence) {
  const struct {
    std::vector<std::uint64_t> values;
    std::vector<bool> marks;
  } cases[] = {
      {{3, 1, 2}, {false, true, true}},
      {{2, 3, 1}, {true, true, false}},
      {{2, 1}, {false, true}},
      {{1, 1}, {false, true}},
      {{}, {}},
      {{0, 5, 1, 2, 6, 3}, {true, false, true, true, false, true}},
      {{UINT64_MAX, 0, UINT64_MAX - 1}, {false, true, true}},
      {{4, 3, 2, 1}, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(longest_increasing_subsequence(c.values), c.marks)
        << ::testing::PrintToString(c.values);
  }
}

// Digits, "_", "$" and letters such as "é" or "漢" extend an identifier and block a match, while
// "-" and "·" end one. An empty old name changes nothing.
TEST(TreeTest, ReplaceIdentifierTouchesWholeIdentifiersOnly) {
  const struct {
    std::string_view text, old_name, new_name, out;
  } cases[] = {
      {"foo(x); foobar; _foo; $foo; foo", "foo", "bar", "bar(x); foobar; _foo; $foo; bar"},
      {"foo-bar", "foo", "bar", "bar-bar"},
      {"éfoo foo9 9foo fooé (foo)", "foo", "x", "éfoo foo9 9foo fooé (x)"},
      {"漢foo foo·", "foo", "x", "漢foo x·"},
      {"text", "", "x", "text"},
      {"aaaa", "aa", "b", "aaaa"},
      {"aa aa", "aa", "b", "b b"},
      {"fn f() { f() }", "f", "g", "fn g() { g() }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_identifier(c.text, c.old_name, c.new_name), c.out) << c.text;
  }
}

}  // namespace
}  // namespace norle::engine
