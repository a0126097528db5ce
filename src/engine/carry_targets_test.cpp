// The pieces of carrying: following a renumbered symbol, the declaration
// line of a carried edit, re-anchoring an insertion and counting the runs
// of siblings that spell a text.
#include <gtest/gtest.h>

#include "apply_test_support.h"
#include "norle/engine/carry.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Operation;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;
using protocol::WorkstreamState;
using testing::sym;
using O = Operation;

// The id's file is fixed to `a.rs`, the same key `one_file` uses. Lookups go through `id.file`, so
// the two must agree.
Segment leaf(std::string q, std::string text, SymbolKind kind = SymbolKind::Function) {
  return Segment::new_leaf(SegmentKind::Symbol, SymbolId{"a.rs", std::move(q), kind},
                           std::move(text), std::nullopt);
}

WorkstreamState one_file(std::vector<Segment> segments) {
  FileState file;
  file.path = "a.rs";
  file.segments = std::move(segments);
  return WorkstreamState::from_files({{"a.rs", std::make_shared<FileState>(std::move(file))}});
}

// The base holds two versions of `f`, told apart by the decoration on the second. The target
// states below vary where that second text turns up.
TEST(CarryTargetsTest, ADecoratedIdFollowsItsOnlyIdenticalTwin) {
  const std::string twin = "fn f() { 2 }\n";
  const WorkstreamState base = one_file({leaf("f", "fn f() { 1 }\n"), leaf("f#11111111", twin)});
  const SymbolId old_id = sym("a.rs", "f#11111111");
  const SymbolId new_id = sym("a.rs", "f#22222222");

  // T renumbered it: followed.
  const WorkstreamState renumbered =
      one_file({leaf("f", "fn f() { 1 }\n"), leaf("f#22222222", twin)});
  TargetResolution r = filter_carried_targets(old_id, true, base, renumbered);
  EXPECT_EQ(r.id, new_id);
  const Operation remove{O::SymbolRemove{old_id, protocol::Hash{}, std::nullopt}};
  // The same resolution seen through `carry_ops`: the removal must name the new id and take the
  // hash of the target's text in place of the default one it was built with.
  const CarryOutcome carried = carry_ops({&remove, 1}, base, renumbered);
  ASSERT_EQ(carried.ops.size(), 1u);
  EXPECT_EQ(std::get<O::SymbolRemove>(carried.ops[0].v).id, new_id);
  EXPECT_EQ(std::get<O::SymbolRemove>(carried.ops[0].v).base_hash,
            protocol::hash_normalized_text(twin));

  // Two twins, or one of another kind, or an undecorated one: not followed.
  const struct {
    WorkstreamState target;
    std::optional<CarryConflictReason> reason;
  } cases[] = {
      {one_file({leaf("f#22222222", twin), leaf("f#33333333", twin)}),
       CarryConflictReason::Missing},
      {one_file({leaf("f#22222222", twin, SymbolKind::Method)}), CarryConflictReason::Missing},
      {one_file({leaf("g", twin)}), CarryConflictReason::Missing},
      {one_file({leaf("f#11111111", "fn f() { 3 }\n")}), CarryConflictReason::Changed},
  };
  // The first three targets lack the old id, so each failed search gives Missing: two matches, a
  // wrong kind, then a candidate without decoration. The last still holds the old id with other
  // text and no twin, which gives Changed.
  for (const auto& c : cases) {
    r = filter_carried_targets(old_id, true, base, c.target);
    EXPECT_EQ(r.id, std::nullopt);
    EXPECT_EQ(r.reason, c.reason);
  }
  // An undecorated id is never followed.
  r = filter_carried_targets(sym("a.rs", "f"), true, base,
                             one_file({leaf("f#22222222", "fn f() { 1 }\n")}));
  // The target does hold the same text as `f#22222222`, but the search is not reached for a plain
  // `f`.
  EXPECT_EQ(r.id, std::nullopt);
  EXPECT_EQ(r.reason, CarryConflictReason::Missing);
  // An empty state fails on the file lookup, before any symbol is compared.
  EXPECT_EQ(filter_carried_targets(old_id, true, base, WorkstreamState{}).reason,
            CarryConflictReason::FileMissing);
}

TEST(CarryTargetsTest, AnEditThatKeptTheDeclarationLineTakesTheTargetsOne) {
  const WorkstreamState base = one_file({leaf("f", "fn f(a: u8) {\n    x\n}\n")});
  const WorkstreamState target = one_file({leaf("f", "fn f(a: u8, b: u8) {\n    x\n}\n")});
  const SymbolId f = sym("a.rs", "f");
  const protocol::Hash old_hash = base.files.at("a.rs")->segments[0].content_hash();

  // The new text opens with the base's line, so only `x` to `y` counts as the edit and the
  // target's parameter `b` is kept.
  CarriedEdit e = carry_edit_text(f, f, true, old_hash, "fn f(a: u8) {\n    y\n}\n", base, target);
  EXPECT_EQ(e.text, "fn f(a: u8, b: u8) {\n    y\n}\n");
  EXPECT_EQ(e.base_hash, target.files.at("a.rs")->segments[0].content_hash());

  // Here the opening line differs from the base's, so the edited text is taken whole and the
  // target's `b: u8` does not appear in it.
  e = carry_edit_text(f, f, true, old_hash, "fn f(c: i32) {\n    y\n}\n", base, target);
  EXPECT_EQ(e.text, "fn f(c: i32) {\n    y\n}\n");

  // Leading blank lines are part of the declaration line.
  const WorkstreamState spaced = one_file({leaf("f", "\n\nfn f(a: u8) {\n    x\n}\n")});
  // The target's blank lines come along with its declaration. `whole` is false here, so the
  // expected hash is that of the body alone.
  e = carry_edit_text(f, f, false, old_hash, "fn f(a: u8) {\n    z\n}\n", base, spaced);
  EXPECT_EQ(e.text, "\n\nfn f(a: u8) {\n    z\n}\n");
  EXPECT_EQ(e.base_hash, spaced.files.at("a.rs")->segments[0].compute_body_hash());

  // Without both segments, nothing changes.
  e = carry_edit_text(f, sym("a.rs", "g"), true, old_hash, "new", base, target);
  // The target has no `g`, so both the text and the hash passed in come back untouched.
  EXPECT_EQ(e.text, "new");
  EXPECT_EQ(e.base_hash, old_hash);
}

TEST(CarryTargetsTest, InsertionAnchorsAreFoundAgain) {
  const WorkstreamState base =
      one_file({leaf("a", "fn a() {}\n"), leaf("b", "fn b() {}\n"), leaf("c", "fn c() {}\n")});
  const SymbolId c = sym("a.rs", "c");
  // An anchor that still exists is returned at once, without comparing content.
  EXPECT_EQ(carry_insert_position(c, base, base), c);
  // The only segment with c's content, under another name.
  EXPECT_EQ(carry_insert_position(c, base,
                                  one_file({leaf("a", "fn a() {}\n"), leaf("z", "fn c() {}\n")})),
            sym("a.rs", "z"));
  // The nearest earlier sibling T still holds.
  EXPECT_EQ(carry_insert_position(c, base,
                                  one_file({leaf("a", "fn a() {}\n"), leaf("x", "fn x() {}\n")})),
            sym("a.rs", "a"));
  // Neither `c`'s content nor its earlier siblings `b` and `a` remain, so there is no anchor to
  // offer, even though the file exists.
  EXPECT_EQ(carry_insert_position(c, base, one_file({leaf("x", "fn x() {}\n")})), std::nullopt);
  EXPECT_EQ(carry_insert_position(c, base, WorkstreamState{}), std::nullopt);
}

TEST(CarryTargetsTest, TextRunsAreCountedOncePerStart) {
  // Newlines sit at the start of some texts and the end of others, so a run matches only if the
  // segments are joined first and normalized afterwards.
  const std::vector<Segment> siblings = {leaf("a", "\nfn a() {}"), leaf("b", "\nfn b() {}\n"),
                                         leaf("t", "\n\n"), leaf("a2", "fn a() {}\n"),
                                         leaf("b2", "fn b() {}")};
  const struct {
    std::string_view text;
    std::size_t runs;
  } cases[] = {
      // A blank segment extends into the next: runs start at a, t and a2.
      {"fn a() {}", 3},
      {"fn a() {}\nfn b() {}", 3},
      {"fn a() {}\nfn b() {}\n\n\nfn a() {}", 1},
      {"fn b() {}\n\n\nfn a() {}", 1},
      {"fn c() {}", 0},
  };
  // For `fn b() {}\n\n\nfn a() {}` only the start at b works: its own newline and the two of t
  // make the three in the middle. The start at a fails because its run does not begin with `fn b`.
  for (const auto& c : cases) {
    EXPECT_EQ(count_text_runs(siblings, c.text), c.runs) << c.text;
  }
  // With no siblings there is no start position, so the count is zero.
  EXPECT_EQ(count_text_runs({}, "x"), 0u);
}

}  // namespace
}  // namespace norle::engine
