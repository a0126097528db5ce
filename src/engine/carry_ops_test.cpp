// carry_ops over small states built from real text: each rule's outcome,
// and every operation in exactly one list with its index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apply_test_support.h"
#include "diff_test_support.h"
#include "norle/engine/carry.h"
#include "norle/engine/diff.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::Hash;
using protocol::Operation;
using protocol::SymbolId;
using protocol::SymbolKind;
using protocol::WorkstreamState;
using testing::sym;
using O = Operation;
using R = CarryConflictReason;
using S = CarrySettledReason;

// Edited versions in the tests repeat this text and change the number in one body, so the other
// function stays as in the base.
const std::string kCarryRust = "fn a() {\n    1\n}\n\nfn b() {\n    2\n}\n";

// Adds two shorthands to the apply fixture: one builds a state from a full list of contents on a
// base, the other gives the operations that lead there. Both dereference their result, so they are
// meant for input that is known to build.
class CarryOpsTest : public testing::ApplyTest {
 protected:
  WorkstreamState on(const WorkstreamState& base, const Contents& contents) {
    return *state_from_files_on_base(base, contents, store());
  }
  std::vector<Operation> diff(const WorkstreamState& base, const Contents& contents) {
    return *diff_states(base, contents, store());
  }
};

// Every index once over the three lists.
void expect_partition(const CarryOutcome& out, std::size_t count) {
  // Kept operations carry no index, so they are checked by number only: notes plus kept operations
  // must add up to the input, and no index may be noted twice. An index outside the input makes at
  // throw.
  std::vector<int> seen(count, 0);
  for (const auto& n : out.conflicts) ++seen.at(n.op_index);
  for (const auto& n : out.settled) ++seen.at(n.op_index);
  std::size_t noted = 0;
  for (int s : seen) noted += s;
  EXPECT_EQ(noted + out.ops.size(), count);
  for (int s : seen) EXPECT_LE(s, 1);
}

TEST_F(CarryOpsTest, OntoTheSameStateEveryOperationCarriesUnchanged) {
  EXPECT_EQ(carry_ops({}, {}, {}), CarryOutcome{});
  const WorkstreamState base = state_of({{"a.rs", kCarryRust}, {"c.py", "def f():\n    pass\n"}});
  // The new contents edit a, replace b by another function, leave out c.py and add d.txt, so
  // several kinds of operation come out of the diff.
  const std::vector<Operation> ops = diff(
      base,
      {{"a.rs", "fn a() {\n    10\n}\n\nfn renamed() {\n    renamed()\n}\n"}, {"d.txt", "new\n"}});
  // Guards against a diff that yields too little, which would make the equality below say next to
  // nothing.
  ASSERT_GE(ops.size(), 3u) << ::testing::PrintToString(testing::summaries(ops));
  const CarryOutcome out = carry_ops(ops, base, base);
  EXPECT_EQ(out.ops, ops);
  EXPECT_TRUE(out.conflicts.empty());
  EXPECT_TRUE(out.settled.empty());
}

TEST_F(CarryOpsTest, FileOperations) {
  const WorkstreamState base = state_of({{"a.txt", "one\n"}, {"b.txt", "two\n"}});
  // The target keeps a.txt, changes b.txt and adds c.txt, so each file stands for one relation to
  // the base: unchanged, changed, and known to the target only.
  const WorkstreamState target =
      on(base, {{"a.txt", "one\n"}, {"b.txt", "changed\n"}, {"c.txt", "three\n"}});
  const Hash a_hash = target.files.at("a.txt")->hash();
  const Hash three = protocol::hash_bytes("three\n");
  const std::vector<Operation> ops = {
      {O::FileCreate{"x.txt", "x\n", std::nullopt, std::nullopt}},      // 0 kept
      {O::FileCreate{"c.txt", "three\n", std::nullopt, std::nullopt}},  // 1 equal
      {O::FileCreate{"c.txt", "", three, std::nullopt}},                // 2 equal blob
      {O::FileCreate{"c.txt", "other\n", std::nullopt, std::nullopt}},  // 3 occupied
      {O::FileDelete{"a.txt", std::nullopt}},                           // 4 hash filled
      {O::FileDelete{"gone.txt", std::nullopt}},                        // 5 already gone
      {O::FileDelete{"b.txt", std::nullopt}},                           // 6 changed
      {O::FileMove{"a.txt", "c.txt"}},                                  // 7 occupied on c
      {O::FileMove{"b.txt", "m.txt"}},                                  // 8 changed
      {O::FileMove{"q.txt", "m.txt"}},                                  // 9 file missing
      {O::FileMove{"a.txt", "m.txt"}},                                  // 10 kept
      {O::FileDelete{"../x", std::nullopt}},                            // 11 bad path
      {O::FileCreate{"y.txt", "y\n", std::nullopt, std::nullopt}},      // 12 kept after it
  };
  const CarryOutcome out = carry_ops(ops, base, target);
  expect_partition(out, ops.size());
  // Kept operations stay in input order. Operation 10 moves a.txt although operation 4 deletes it,
  // because each one is measured against the target as it stands and not against what earlier
  // operations do.
  EXPECT_EQ(out.ops,
            (std::vector<Operation>{ops[0], {O::FileDelete{"a.txt", a_hash}}, ops[10], ops[12]}));
  EXPECT_EQ(out.settled,
            (std::vector<SettledNote>{{file_symbol_id("c.txt"), 1, S::AlreadyPresent},
                                      {file_symbol_id("c.txt"), 2, S::AlreadyPresent},
                                      {file_symbol_id("gone.txt"), 5, S::AlreadyGone}}));
  // Operation 7 is noted under its destination, which is the occupied path, and 8 and 9 under
  // their source. Operation 11 keeps the path as it was written, since it has no canonical form.
  EXPECT_EQ(out.conflicts, (std::vector<ConflictNote>{{file_symbol_id("c.txt"), 3, R::Occupied},
                                                      {file_symbol_id("b.txt"), 6, R::Changed},
                                                      {file_symbol_id("c.txt"), 7, R::Occupied},
                                                      {file_symbol_id("b.txt"), 8, R::Changed},
                                                      {file_symbol_id("q.txt"), 9, R::FileMissing},
                                                      {file_symbol_id("../x"), 11, R::BadPath}}));
}

TEST_F(CarryOpsTest, SymbolEditsOfChangedSymbols) {
  const WorkstreamState base = state_of({{"a.rs", kCarryRust}});
  const std::string edited_a = "fn a() {\n    10\n}\n";
  // The same result as edited_a but with two blanks after the closing brace, so a comparison byte
  // for byte would fail.
  const WorkstreamState same_edit =
      on(base, {{"a.rs", "fn a() {\n    10\n}  \n\nfn b() {\n    2\n}\n"}});
  const WorkstreamState other_edit =
      on(base, {{"a.rs", "fn a() {\n    11\n}\n\nfn b() {\n    2\n}\n"}});
  const WorkstreamState removed = on(base, {{"a.rs", "fn b() {\n    2\n}\n"}});
  const SymbolId a = sym("a.rs", "a");
  const Hash a_hash = segment_of(base, a).content_hash();
  const Operation edit{O::SymbolEdit{a, a_hash, edited_a, std::nullopt, std::nullopt}};
  // A footer that is present, whatever its text, makes this an edit of less than the whole symbol,
  // so the shortcut for equal edits does not apply.
  const Operation with_footer{O::SymbolEdit{a, a_hash, edited_a, "", std::nullopt}};

  // The other side made the same edit (up to trailing white space).
  EXPECT_EQ(carry_ops({&edit, 1}, base, same_edit).settled,
            (std::vector<SettledNote>{{a, 0, S::AlreadyPresent}}));
  // With a footer an identical result is still a conflict.
  EXPECT_EQ(carry_ops({&with_footer, 1}, base, same_edit).conflicts,
            (std::vector<ConflictNote>{{a, 0, R::Changed}}));
  EXPECT_EQ(carry_ops({&edit, 1}, base, other_edit).conflicts,
            (std::vector<ConflictNote>{{a, 0, R::Changed}}));
  // Missing and FileMissing differ in what the target lacks: only the function, or the file with
  // it.
  EXPECT_EQ(carry_ops({&edit, 1}, base, removed).conflicts,
            (std::vector<ConflictNote>{{a, 0, R::Missing}}));
  EXPECT_EQ(carry_ops({&edit, 1}, base, state_of({})).conflicts,
            (std::vector<ConflictNote>{{a, 0, R::FileMissing}}));

  // A symbol T did not touch carries, its base hash taken from T.
  const WorkstreamState b_edited =
      on(base, {{"a.rs", "fn a() {\n    1\n}\n\nfn b() {\n    3\n}\n"}});
  const CarryOutcome carried = carry_ops({&edit, 1}, base, b_edited);
  ASSERT_EQ(carried.ops.size(), 1u);
  EXPECT_EQ(std::get<O::SymbolEdit>(carried.ops[0].v).base_hash,
            segment_of(b_edited, a).content_hash());
}

TEST_F(CarryOpsTest, WholeFileEditsRemovalsAndRenames) {
  const WorkstreamState base = state_of({{"n.txt", "notes\n"}, {"a.rs", kCarryRust}});
  // n.txt differs between the two states while a.rs is the same, so the whole-file edits meet a
  // changed file and the symbol operations an unchanged one.
  const WorkstreamState target = on(base, {{"n.txt", "other notes\n"}, {"a.rs", kCarryRust}});
  // Also serves as a filler hash for symbols and files the target lacks, since those rules end
  // before they read a hash.
  const Hash n_hash = base.files.at("n.txt")->hash();
  const SymbolId n = file_symbol_id("n.txt");
  const std::vector<Operation> ops = {
      {O::SymbolEdit{n, n_hash, "mine\n", std::nullopt, std::nullopt}},         // changed
      {O::SymbolEdit{n, n_hash, "other notes\n", std::nullopt, std::nullopt}},  // same result
      {O::SymbolEdit{file_symbol_id("z.txt"), n_hash, "", std::nullopt, std::nullopt}},
      {O::SymbolRemove{sym("a.rs", "gone"), n_hash, std::nullopt}},      // already gone
      {O::SymbolRemove{sym("x.rs", "a"), n_hash, std::nullopt}},         // file gone
      {O::SymbolRename{sym("a.rs", "gone"), n_hash, "c", "fn c() {}"}},  // missing
      {O::SymbolRename{sym("a.rs", "b"), segment_of(base, sym("a.rs", "b")).compute_body_hash(),
                       "c", "fn c() {\n    2\n}\n"}},  // kept
  };
  const CarryOutcome out = carry_ops(ops, base, target);
  expect_partition(out, ops.size());
  // The edit at index 0 would overwrite the target's own change. For the absent function the kinds
  // part: its rename is a conflict here, while its removal is settled below because the result is
  // already there.
  EXPECT_EQ(out.conflicts, (std::vector<ConflictNote>{{n, 0, R::Changed},
                                                      {file_symbol_id("z.txt"), 2, R::FileMissing},
                                                      {sym("a.rs", "gone"), 5, R::Missing}}));
  EXPECT_EQ(out.settled, (std::vector<SettledNote>{{n, 1, S::AlreadyPresent},
                                                   {sym("a.rs", "gone"), 3, S::AlreadyGone},
                                                   {sym("x.rs", "a"), 4, S::AlreadyGone}}));
  // The rename compares equal to its input because b is the same in both states, so neither its
  // hash nor its text has to change.
  EXPECT_EQ(out.ops, std::vector<Operation>{ops[6]});

  // Onto an unchanged file the whole-file edit is kept as it is.
  EXPECT_EQ(carry_ops({&ops[0], 1}, base, base).ops, std::vector<Operation>{ops[0]});
}

TEST_F(CarryOpsTest, AdditionsFollowTheirParentAndAnchorOrAreSettled) {
  // C comes first and f second at the top level; the state put together by hand below relies on
  // that order through segments 0 and 1.
  const std::string py = "class C:\n    def m(self):\n        pass\n\n\ndef f():\n    pass\n";
  const WorkstreamState base = state_of({{"a.py", py}});
  const SymbolId c = sym("a.py", "C", SymbolKind::Class);
  const SymbolId f = sym("a.py", "f");
  const std::string g = "\n\ndef g():\n    pass\n";

  // T already added the same function after f: settled.
  const WorkstreamState added = on(base, {{"a.py", py + g}});
  const Operation add_g{O::SymbolAdd{std::nullopt, "a.py", f, g, std::nullopt}};
  // T holds one run of g at the top level where the base holds none, and 1 > 0 settles the
  // addition.
  EXPECT_EQ(carry_ops({&add_g, 1}, base, added).settled,
            (std::vector<SettledNote>{{file_symbol_id("a.py"), 0, S::AlreadyPresent}}));
  // A blank text skips that test.
  const Operation blank{O::SymbolAdd{std::nullopt, "a.py", f, "\n \n", std::nullopt}};
  EXPECT_EQ(carry_ops({&blank, 1}, base, added).ops.size(), 1u);

  // The anchor f sits inside C in T: carried with no anchor.
  protocol::FileState nested = *base.files.at("a.py");
  // The copy into the children of C comes before the erase, which removes the segment it is taken
  // from. Moved by hand like this, f keeps its id although it now sits under C.
  nested.segments[0].children.push_back(nested.segments[1]);
  nested.segments.erase(nested.segments.begin() + 1);
  const WorkstreamState inside = WorkstreamState::from_files(
      {{"a.py", std::make_shared<protocol::FileState>(std::move(nested))}});
  // Checks the setup: without C as the parent of f, the dropped anchor below would not show what
  // it is meant to show.
  ASSERT_EQ(symbol_parent(*inside.files.at("a.py"), f), SymbolParent(c));
  const CarryOutcome moved = carry_ops({&add_g, 1}, base, inside);
  ASSERT_EQ(moved.ops.size(), 1u);
  // The addition goes to the top level but its anchor sits under C, so the two do not match and
  // the anchor goes; the operation itself is still carried.
  EXPECT_EQ(std::get<O::SymbolAdd>(moved.ops[0].v).after, std::nullopt);
  // Where f left, the nearest earlier sibling that T holds anchors.
  const WorkstreamState lifted = on(
      base, {{"a.py", "class C:\n    def m(self):\n        pass\n\n    def f():\n        pass\n"}});
  const CarryOutcome after_c = carry_ops({&add_g, 1}, base, lifted);
  ASSERT_EQ(after_c.ops.size(), 1u);
  // In the base C stands before f, and in T it is still at the top level, where the addition goes.
  EXPECT_EQ(std::get<O::SymbolAdd>(after_c.ops[0].v).after, c);

  // A parent T removed is a conflict on the parent.
  const WorkstreamState no_class = on(base, {{"a.py", "def f():\n    pass\n"}});
  const Operation in_c{
      O::SymbolAdd{c, "a.py", std::nullopt, "    def n(self):\n        pass\n", std::nullopt}};
  EXPECT_EQ(carry_ops({&in_c, 1}, base, no_class).conflicts,
            (std::vector<ConflictNote>{{c, 0, R::Missing}}));
  // With no file at all the file check comes first, so the note names a.py and not C.
  EXPECT_EQ(carry_ops({&in_c, 1}, base, state_of({})).conflicts,
            (std::vector<ConflictNote>{{file_symbol_id("a.py"), 0, R::FileMissing}}));
}

TEST_F(CarryOpsTest, MovesTakeTheirTargetsIdAndHash) {
  const WorkstreamState base = state_of({{"a.rs", kCarryRust}, {"b.rs", "fn z() {}\n"}});
  const SymbolId a = sym("a.rs", "a");
  // Moves and renames are matched by the body hash, while the whole-symbol edits above use the
  // content hash.
  const Hash a_body = segment_of(base, a).compute_body_hash();
  const Operation move{O::SymbolMove{a, a_body, "b.rs", sym("a.rs", "b")}};
  // The target has a.rs but no b.rs. The destination file is checked before anything else, so the
  // note names b.rs although a itself could be resolved.
  EXPECT_EQ(carry_ops({&move, 1}, base, state_of({{"a.rs", kCarryRust}})).conflicts,
            (std::vector<ConflictNote>{{file_symbol_id("b.rs"), 0, R::FileMissing}}));
  const WorkstreamState changed =
      on(base, {{"a.rs", "fn a() {\n    5\n}\n\nfn b() {\n    2\n}\n"}, {"b.rs", "fn z() {}\n"}});
  // The hash matches the base here, so a is resolved, and its change from 1 to 5 in the target
  // stops the move.
  EXPECT_EQ(carry_ops({&move, 1}, base, changed).conflicts,
            (std::vector<ConflictNote>{{a, 0, R::Changed}}));
  // A base hash that does not match B: carried when T has the symbol.
  const Operation stale{O::SymbolMove{a, Hash{}, "b.rs", std::nullopt}};
  // The target that refused the move above lets this one through with id and hash untouched,
  // because the rule then asks only whether T holds a.
  EXPECT_EQ(carry_ops({&stale, 1}, base, changed).ops, std::vector<Operation>{stale});
  EXPECT_EQ(carry_ops({&move, 1}, base, base).ops, std::vector<Operation>{move});
}

TEST_F(CarryOpsTest, StrictCarryGivesConflictsOnly) {
  const WorkstreamState base = state_of({{"a.txt", "one\n"}});
  // a.txt exists in both states. The creation is measured against the target and not against the
  // deletion before it, so it meets an occupied path.
  const std::vector<Operation> ops = {{O::FileDelete{"a.txt", std::nullopt}},
                                      {O::FileCreate{"a.txt", "x", std::nullopt, std::nullopt}}};
  const auto strict = carry_ops_strict(ops, base, base);
  const auto* conflicts = std::get_if<std::vector<ConflictNote>>(&strict);
  ASSERT_NE(conflicts, nullptr);
  // The deletion alone would have been kept, but one conflict withholds it too.
  EXPECT_EQ(*conflicts, (std::vector<ConflictNote>{{file_symbol_id("a.txt"), 1, R::Occupied}}));

  // Onto an empty state the deletion is settled, and a settled note does not count as a conflict:
  // the result is the other alternative, with no operations left to apply.
  const auto clean = carry_ops_strict({&ops[0], 1}, base, state_of({}));
  const auto* carried = std::get_if<CarriedOps>(&clean);
  ASSERT_NE(carried, nullptr);
  EXPECT_TRUE(carried->ops.empty());
  EXPECT_EQ(carried->settled,
            (std::vector<SettledNote>{{file_symbol_id("a.txt"), 0, S::AlreadyGone}}));
}

}  // namespace
}  // namespace norle::engine
