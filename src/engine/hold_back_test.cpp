/*
 * Checks which operations count as touching a symbol, how an added text is cut into pieces, and
 * how both combine when a list of operations is divided into kept and held. The touch rules are a
 * table of operation, symbol and expected answer. The cutting tests compare pieces with the
 * original operation, and one hands split_segmented_add a segmentation built by hand. The last
 * test runs a mixed list through newer_changes_for_ops and compares summaries, then seen hashes,
 * which it checks separately.
 */
#include "norle/engine/hold_back.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_test_support.h"
#include "hold_back_internal.h"
#include "norle/engine/tree.h"
#include "states_test_support.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Hash;
using protocol::Operation;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;
using ::testing::ElementsAre;
using testing::filled_hash;
using testing::fn_id;
using testing::summaries;
using O = Operation;

// A struct, while most symbols it is tested against come from fn_id, so a match there shows that
// the kind plays no part.
const SymbolId kA{"a.rs", "A", SymbolKind::Struct};

// An addition with a fixed parent and anchor in the same file, so tests vary only the file, the
// text and the seen hash.
Operation add(std::string file, std::string text, std::optional<Hash> seen = std::nullopt) {
  return {O::SymbolAdd{SymbolId{file, "Outer", SymbolKind::Module}, file, fn_id(file, "anchor"),
                       std::move(text), seen}};
}

TEST(OpTouchesSymbolTest, ByOperation) {
  struct Case {
    Operation op;
    SymbolId symbol;
    bool touches;
  };
  const Operation remove{O::SymbolRemove{kA, filled_hash(1), std::nullopt}};
  // With no footer the edit replaces the whole symbol, so it also reaches A::b; footer_edit below
  // differs in having one and stops at A itself.
  const Operation body_edit{
      O::SymbolEdit{kA, filled_hash(1), "struct A;", std::nullopt, std::nullopt}};
  const Operation footer_edit{O::SymbolEdit{kA, filled_hash(1), "impl A {", "}", std::nullopt}};
  const Operation rename{O::SymbolRename{kA, filled_hash(1), "B", "struct B;"}};
  const Operation move{O::SymbolMove{kA, filled_hash(1), "b.rs", std::nullopt}};
  const Operation whole_edit{
      O::SymbolEdit{file_symbol_id("a.rs"), filled_hash(1), "x", std::nullopt, std::nullopt}};
  // The footer is present but empty, which rules out the nesting check; the match with x::y must
  // come from the pseudo-symbol alone.
  const Operation footer_whole{
      O::SymbolEdit{file_symbol_id("a.rs"), filled_hash(1), "x", "", std::nullopt}};
  const Operation create{O::FileCreate{"a.rs", "fn f() {}\n", std::nullopt, std::nullopt}};
  // AB and A_b share the prefix A but lack a separator after it, so they guard against a plain
  // prefix match. B::A guards against matching by short name, which only added texts do.
  const Case cases[] = {
      // Removals and whole edits reach into nested symbols, kinds aside.
      {remove, kA, true},
      {remove, fn_id("a.rs", "A"), true},
      {remove, fn_id("a.rs", "A::b"), true},
      {remove, fn_id("a.rs", "A.b"), true},
      {remove, fn_id("a.rs", "AB"), false},
      {remove, fn_id("a.rs", "A_b"), false},
      {remove, fn_id("a.rs", "B::A"), false},
      {remove, fn_id("b.rs", "A"), false},
      {remove, fn_id("b.rs", "A::b"), false},
      {body_edit, fn_id("a.rs", "A::b"), true},
      // A container's own text, a rename and a move touch the symbol only.
      {footer_edit, kA, true},
      {footer_edit, fn_id("a.rs", "A::b"), false},
      {rename, fn_id("a.rs", "A.b"), false},
      {rename, kA, true},
      {move, kA, true},
      {move, fn_id("b.rs", "A"), false},
      // The pseudo-symbol stands for every symbol of its file.
      {whole_edit, fn_id("a.rs", "anything"), true},
      {footer_whole, fn_id("a.rs", "x::y"), true},
      {whole_edit, fn_id("b.rs", "anything"), false},
      // A created file: only its pseudo-symbol.
      {create, file_symbol_id("a.rs"), true},
      {create, fn_id("a.rs", "f"), false},
      {create, file_symbol_id("b.rs"), false},
      {{O::FileDelete{"a.rs", std::nullopt}}, file_symbol_id("a.rs"), false},
      {{O::FileMove{"a.rs", "b.rs"}}, file_symbol_id("a.rs"), false},
      {{O::FileMove{"a.rs", "b.rs"}}, file_symbol_id("b.rs"), false},
      {{O::TextEdit{"a.rs", 0, 0, 0, 0, "x", std::nullopt, std::nullopt}},
       file_symbol_id("a.rs"),
       false},
      // An added text, segmented on its own: by qualified path or short name.
      {add("a.rs", "fn g() {}\n"), fn_id("a.rs", "g"), true},
      {add("a.rs", "fn g() {}\n"), fn_id("a.rs", "Impl::g"), true},
      {add("a.rs", "fn g() {}\n"), fn_id("b.rs", "g"), false},
      {add("a.rs", "fn g() {}\n"), fn_id("a.rs", "h"), false},
      {add("a.py", "    def m(self):\n        pass\n"), fn_id("a.py", "C.m"), true},
      {add("a.rs", "impl A {\n    fn b() {}\n}\n"), fn_id("a.rs", "X::b"), true},
      // The whole-file segment of a text without a segmenter touches nothing.
      {add("notes.txt", "hello\n"), file_symbol_id("notes.txt"), false},
  };
  // EXPECT lets the remaining rows run after a failure, and the message names the operation and
  // symbol of the failing row.
  for (const Case& c : cases) {
    EXPECT_EQ(op_touches_symbol(c.op, c.symbol), c.touches)
        << testing::summary(c.op) << " / " << c.symbol.label();
  }
}

// Holds only for lists of SymbolAdd: std::get throws on another alternative.
std::vector<std::string> texts(const std::vector<Operation>& ops) {
  std::vector<std::string> out;
  for (const Operation& op : ops) out.push_back(std::get<O::SymbolAdd>(op.v).text);
  return out;
}

TEST(SplitSymbolAddTest, OnePiecePerTopLevelSymbol) {
  // Two named functions give two pieces. The import, the blank line and the trailing comment have
  // no piece of their own, so the test shows where each ends up.
  const Operation op = add("a.rs", "use x;\nfn a() {}\n\nfn b() {}\n// tail\n", filled_hash(7));
  const std::vector<Operation> pieces = split_symbol_add(op);
  // The import goes with the next named symbol, the tail with the last.
  EXPECT_THAT(texts(pieces), ElementsAre("use x;\nfn a() {}\n", "\nfn b() {}\n// tail\n"));
  // Both pieces keep the original parent, anchor and file; only the text and the seen hash may
  // differ.
  const auto& whole = std::get<O::SymbolAdd>(op.v);
  for (const Operation& piece : pieces) {
    const auto& p = std::get<O::SymbolAdd>(piece.v);
    EXPECT_EQ(p.parent, whole.parent);
    EXPECT_EQ(p.after, whole.after);
    EXPECT_EQ(p.file, "a.rs");
  }
  // The whole text's first symbol is a, despite the import before it, so the first piece keeps the
  // hash and the one starting with b has none.
  EXPECT_EQ(std::get<O::SymbolAdd>(pieces[0].v).seen_hash, filled_hash(7));
  EXPECT_EQ(std::get<O::SymbolAdd>(pieces[1].v).seen_hash, std::nullopt);
  // Without a seen hash none has one.
  for (const Operation& piece : split_symbol_add(add("a.rs", "fn a() {}\nfn b() {}\n"))) {
    EXPECT_EQ(std::get<O::SymbolAdd>(piece.v).seen_hash, std::nullopt);
  }
}

TEST(SplitSymbolAddTest, WhatIsNotCutComesBackAlone) {
  // In turn: a single symbol, no named symbol, a class whose two methods are not top level, a text
  // without a segmenter, and an operation that adds nothing. Each gives fewer than two chunks or
  // is not a SymbolAdd.
  const Operation cases[] = {
      add("a.rs", "fn a() {}\n", filled_hash(1)),
      add("a.rs", "use x;\n// only a comment\n"),
      add("a.py", "class C:\n    def m(self):\n        pass\n    def n(self):\n        pass\n"),
      add("notes.txt", "one\ntwo\n"),
      {O::SymbolRemove{kA, filled_hash(1), filled_hash(2)}},
  };
  for (const Operation& op : cases) {
    // Comparing the whole operation also shows that a seen hash survives when nothing is cut.
    EXPECT_THAT(split_symbol_add(op), ElementsAre(op)) << testing::summary(op);
  }
}

TEST(SplitSymbolAddTest, SegmentationThatDoesNotRenderBackIsNotCut) {
  const Operation op = add("a.rs", "fn a() {}\nfn b() {}\n");
  const auto& a = std::get<O::SymbolAdd>(op.v);
  // Built by hand to be one byte short: the segment of b lacks its final newline, so rendering
  // gives a different text than the operation holds.
  FileState segmented;
  segmented.path = "a.rs";
  segmented.segments.push_back(
      Segment::new_leaf(SegmentKind::Symbol, fn_id("a.rs", "a"), "fn a() {}\n", std::nullopt));
  segmented.segments.push_back(
      Segment::new_leaf(SegmentKind::Symbol, fn_id("a.rs", "b"), "fn b() {}", std::nullopt));
  EXPECT_THAT(internal::split_segmented_add(a, segmented), ElementsAre(op));
  // Restoring the newline makes the same segments render back exactly, which shows that the
  // missing byte alone prevented the cut.
  segmented.segments.back().text = "fn b() {}\n";
  EXPECT_EQ(internal::split_segmented_add(a, segmented).size(), 2u);
}

TEST(NewerChangesForOpsTest, TouchingOperationsAreHeldAndAddsSplitFirst) {
  // This addition holds one symbol that will be a finding, b, and one that will not, a, so it has
  // to end up on both sides.
  const Operation two = add("a.rs", "fn a() {}\n\nfn b() {}\n", filled_hash(3));
  const Operation single = add("a.rs", "fn c() {}\n");
  const Operation remove{O::SymbolRemove{fn_id("a.rs", "d"), filled_hash(1), std::nullopt}};
  const Operation remove_other{O::SymbolRemove{fn_id("a.rs", "e"), filled_hash(1), std::nullopt}};
  const Operation del{O::FileDelete{"a.rs", std::nullopt}};
  const Operation mv{O::FileMove{"a.rs", "b.rs"}};
  const std::vector<Operation> ops = {two, single, remove, remove_other, del, mv};

  // With no findings nothing is touched, so even the addition of two functions stays in one piece.
  const HeldBackOps none = newer_changes_for_ops(ops, {});
  EXPECT_EQ(none.kept, ops);
  EXPECT_THAT(none.held, ElementsAre());

  // The finding d::inner is reached through the removal of its container d. The file's
  // pseudo-symbol catches nothing here: the deletion and the move of a.rs touch no symbol, and the
  // removal of e names only e and what lies inside it.
  const std::vector<SymbolId> findings = {fn_id("a.rs", "b"), fn_id("a.rs", "c"),
                                          fn_id("a.rs", "d::inner"), file_symbol_id("a.rs")};
  const HeldBackOps split = newer_changes_for_ops(ops, findings);
  // Both lists follow the input order, with the kept piece of the split addition standing where
  // the whole one stood.
  EXPECT_THAT(summaries(split.kept),
              ElementsAre("SymbolAdd a.rs in a.rs::Outer after a.rs::anchor: fn a() {}\n",
                          "SymbolRemove a.rs::e", "FileDelete a.rs", "FileMove a.rs -> b.rs"));
  EXPECT_THAT(summaries(split.held),
              ElementsAre("SymbolAdd a.rs in a.rs::Outer after a.rs::anchor: \nfn b() {}\n",
                          "SymbolAdd a.rs in a.rs::Outer after a.rs::anchor: fn c() {}\n",
                          "SymbolRemove a.rs::d"));
  // The seen hash stays with the piece of the first symbol, here kept.
  EXPECT_EQ(std::get<O::SymbolAdd>(split.kept[0].v).seen_hash, filled_hash(3));
  // The piece with b is held without a hash, since b is not the first symbol of the original text.
  EXPECT_EQ(std::get<O::SymbolAdd>(split.held[0].v).seen_hash, std::nullopt);
}

}  // namespace
}  // namespace norle::engine
