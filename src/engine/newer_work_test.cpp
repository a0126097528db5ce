/*
 * Checks how a change is matched against a symbol's history to find other authors' work that it
 * would overwrite or undo. Operations carry the hash of the version they were based on;
 * find_overwrites compares it with the head state and then walks the history back to that version.
 * find_reverts takes before and after pairs instead and looks for an entry that the change turns
 * around. describe_newer_findings merges both kinds of finding into one line per symbol. Histories
 * are written newest entry first, and the expected results depend on that order.
 */
#include "norle/engine/newer_work.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/engine/tree.h"
#include "states_test_support.h"

namespace norle::engine {
namespace {

using protocol::Hash;
using protocol::Operation;
using protocol::SymbolId;
using protocol::SymbolKind;
using protocol::WorkstreamState;
using ::testing::ElementsAre;
using testing::fn_id;
using O = Operation;

// Small numbers stand in for whole hashes, so equal numbers mean equal versions in the tests
// below.
Hash h(std::uint8_t n) { return testing::filled_hash(n); }
// An older version, as the history names it.
SeenVersion ver(std::uint8_t n) { return {h(n), h(static_cast<std::uint8_t>(n + 100))}; }
// A changeset id with the given leading hex digits.
Hash changeset(std::string_view prefix) {
  // The prefix is padded with zeros to 64 hex digits, so changeset("c3") shows up as c3000000 in
  // messages, which print the first eight digits. The prefix has to be valid hex, because the
  // result is dereferenced unchecked.
  std::string hex(prefix);
  hex.resize(64, '0');
  return *Hash::from_hex(hex);
}

// kAna and kAnaScribe share a name but differ in the agent, which is enough to make them two
// different authors.
const ChangeAuthor kAna{"ana", std::nullopt};
const ChangeAuthor kBob{"bob", std::nullopt};
const ChangeAuthor kAnaScribe{"ana", "scribe"};

// `seen` is the version the edit was based on. With nullopt the edit makes no claim and has no
// target, while a default Hash claims that no symbol was there.
Operation edit(const SymbolId& id, std::optional<Hash> seen) {
  return {O::SymbolEdit{id, Hash{}, "fn x() {}\n", std::nullopt, seen}};
}

// Comparing the finished sentences checks the symbol, authors, changesets and wording at once.
// `revert` picks the wording for findings that came from find_reverts.
std::vector<std::string> texts(const std::vector<NewerFinding>& findings, bool revert) {
  std::vector<std::string> out;
  for (const NewerFinding& f : findings) out.push_back(f.fmt(revert));
  return out;
}

// A target is the symbol together with the seen hash, so an operation without a seen hash has
// none. The h(9) values sit in another field and must not be taken for it, which is why the rename
// and the file deletion yield nothing. An added text is targeted by its first function: the `use`
// line is passed over, g is taken and k is ignored.
TEST(SeenTargetTest, TargetsByOperation) {
  const SymbolId f = fn_id("a.rs", "f");
  struct Case {
    Operation op;
    std::optional<SeenTarget> target;
  };
  const Case cases[] = {
      {{O::FileCreate{"a.rs", "fn f() {}\n", std::nullopt, h(1)}},
       SeenTarget{file_symbol_id("a.rs"), h(1)}},
      {{O::FileCreate{"a.rs", "fn f() {}\n", std::nullopt, std::nullopt}}, std::nullopt},
      {edit(f, h(2)), SeenTarget{f, h(2)}},
      {edit(f, std::nullopt), std::nullopt},
      {{O::SymbolRemove{f, h(9), h(3)}}, SeenTarget{f, h(3)}},
      {{O::SymbolAdd{std::nullopt, "a.rs", std::nullopt, "use x;\nfn g() {}\nfn k() {}\n", h(4)}},
       SeenTarget{fn_id("a.rs", "g"), h(4)}},
      {{O::SymbolAdd{std::nullopt, "a.rs", std::nullopt, "use x;\n", h(4)}}, std::nullopt},
      {{O::SymbolAdd{std::nullopt, "a.rs", std::nullopt, "fn g() {}\n", std::nullopt}},
       std::nullopt},
      {{O::SymbolRename{f, h(9), "g", "fn g() {}\n"}}, std::nullopt},
      {{O::FileDelete{"a.rs", h(9)}}, std::nullopt},
  };
  // The variant index printed on failure tells which kind of operation went wrong, though not
  // which of several cases of that kind.
  for (const Case& c : cases) {
    EXPECT_EQ(op_seen_target(c.op), c.target) << ::testing::PrintToString(c.op.v.index());
  }
}

// Provides the head state that seen versions are compared with. Most histories end in now(...), so
// that their newest entry leads to what the head holds.
class NewerWorkTest : public testing::StatesTest {
 protected:
  void SetUp() override {
    StatesTest::SetUp();
    // One file has two plain functions and the other a class with a method, so both simple symbols
    // and containers can be targeted.
    head_ = state({{"src/lib.rs", "fn parse() { 3 }\n\nfn other() {}\n"},
                   {"a.py", "class C:\n    def m(self):\n        return 2\n"}});
  }
  // The lookup is dereferenced unchecked, so `id` must name a symbol that head_ holds, with the
  // right kind.
  SeenVersion now(const SymbolId& id) { return *symbol_version_in_state(head_, id); }

  WorkstreamState head_;
  const SymbolId parse_ = fn_id("src/lib.rs", "parse");
  const SymbolId other_ = fn_id("src/lib.rs", "other");
};

// A target is stale when its seen hash differs from the head. The edit of other_ and the footer
// edit name current versions, and "gone" is absent just as its default hash claims, so these three
// drop out. The two edits of parse_ give one target. The function id for C finds no symbol
// although h(5) was seen, so it is stale too. The result is sorted by id, not by operation order.
TEST_F(NewerWorkTest, StaleTargetsAreDistinctAndInIdOrder) {
  const SymbolId c{"a.py", "C", SymbolKind::Class};
  // Giving a footer makes the seen hash count as one of the class's own text, hence `body` here
  // where the other edits use `whole`.
  const Operation footer_edit{O::SymbolEdit{c, Hash{}, "class C:\n", "", now(c).body}};
  const std::vector<Operation> ops = {
      edit(parse_, h(1)),
      edit(other_, now(other_).whole),
      edit(parse_, h(2)),
      footer_edit,
      edit(fn_id("a.py", "gone"), Hash{}),
      edit(fn_id("a.py", "C"), h(5)),  // the kind differs: absent
      {O::FileCreate{"a.py", "", std::nullopt, h(6)}},
  };
  EXPECT_THAT(stale_op_targets(ops, head_),
              ElementsAre(file_symbol_id("a.py"), fn_id("a.py", "C"), parse_));
}

// Each entry holds the author, the changeset, the version before and the version after. The walk
// collects entries up to and including the one whose before version was seen. From v1 it takes c3,
// made on v2, and then c2, made on v1, and stops ahead of c1.
TEST_F(NewerWorkTest, OverwriteNamesTheNewerChangesBackToTheSeenVersion) {
  const SymbolHistory history = {{parse_,
                                  {{kBob, changeset("c3"), ver(2), now(parse_)},
                                   {{"carol", "bot"}, changeset("c2"), ver(1), ver(2)},
                                   {kBob, changeset("c1"), std::nullopt, ver(1)}}}};
  // Seen v1: made by c1, changed by c2 and c3.
  const std::vector<NewerFinding> from_v1 =
      find_overwrites({edit(parse_, ver(1).whole)}, head_, history, kAna);
  // The fatal form is needed because the lines below index the first element.
  ASSERT_EQ(from_v1.size(), 1u);
  EXPECT_EQ(from_v1[0].symbol, parse_);
  EXPECT_THAT(from_v1[0].changes, ElementsAre(changeset("c3"), changeset("c2")));
  EXPECT_THAT(from_v1[0].who, ElementsAre(kBob, ChangeAuthor{"carol", "bot"}));
  EXPECT_EQ(from_v1[0].kind, FindingKind::Overwrites);
  // An agent is printed with its owner in parentheses, a plain author by name alone. Authors and
  // changesets both run from newest to oldest.
  EXPECT_EQ(from_v1[0].fmt(false),
            "src/lib.rs::parse: changed by bob, bot (carol) in c3000000, c2000000 after the "
            "version this change was based on");

  // Seen nothing: the entry that added it was made on "no symbol".
  EXPECT_THAT(texts(find_overwrites({edit(parse_, Hash{})}, head_, history, kAna), false),
              ElementsAre("src/lib.rs::parse: changed by bob, bot (carol) in c3000000, c2000000, "
                          "c1000000 after the version this change was based on"));
  // The current version: nothing, whatever the history holds.
  EXPECT_THAT(find_overwrites({edit(parse_, now(parse_).whole)}, head_, history, kAna),
              ElementsAre());
  // A version the history never had: no finding.
  EXPECT_THAT(find_overwrites({edit(parse_, h(77))}, head_, history, kAna), ElementsAre());
  // Without a history the edit is still stale, but there is nobody to name, so no finding is made.
  EXPECT_THAT(find_overwrites({edit(parse_, ver(1).whole)}, head_, {}, kAna), ElementsAre());
}

// An entry can end the walk by its after version as well. Here c3 is collected because neither of
// its versions is v2, then c2 is recognised as the maker of v2 and left out. Comparing before
// versions alone would run past c2 and never meet v2.
TEST_F(NewerWorkTest, EntryThatMadeTheSeenVersionEndsTheWalkUncollected) {
  // c2 made the seen version; c3 was made on another one.
  const SymbolHistory history = {{parse_,
                                  {{kBob, changeset("c3"), ver(8), now(parse_)},
                                   {{"carol", std::nullopt}, changeset("c2"), ver(1), ver(2)}}}};
  const std::vector<NewerFinding> found =
      find_overwrites({edit(parse_, ver(2).whole)}, head_, history, kAna);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_THAT(found[0].who, ElementsAre(kBob));
  EXPECT_THAT(found[0].changes, ElementsAre(changeset("c3")));
}

// An author's own entries are no finding for that author, and the comparison takes in both the
// name and the agent.
TEST_F(NewerWorkTest, OnlySomebodyElsesWorkCounts) {
  auto history_by = [&](const ChangeAuthor& who) {
    // Both entries carry the same changeset, so the messages below also show that it is listed
    // once although two steps were walked.
    return SymbolHistory{
        {parse_,
         {{who, changeset("c2"), ver(1), now(parse_)}, {who, changeset("c2"), ver(0), ver(1)}}}};
  };
  const std::vector<Operation> ops = {edit(parse_, ver(0).whole)};
  EXPECT_THAT(find_overwrites(ops, head_, history_by(kAnaScribe), kAnaScribe), ElementsAre());
  EXPECT_THAT(find_overwrites(ops, head_, history_by(kAna), kAna), ElementsAre());
  // Same author, another agent or none: somebody else. One changeset once.
  EXPECT_THAT(texts(find_overwrites(ops, head_, history_by(kAnaScribe), kAna), false),
              ElementsAre("src/lib.rs::parse: changed by scribe (ana) in c2000000 after the "
                          "version this change was based on"));
  EXPECT_THAT(
      texts(find_overwrites(ops, head_, history_by(kAna), ChangeAuthor{"ana", "other"}), false),
      ElementsAre("src/lib.rs::parse: changed by ana in c2000000 after the version this "
                  "change was based on"));
}

// The seen version v0 is the before version of the oldest entry, so the walk has to reach the very
// end of the history. With six entries it just does. With seven it gives up, and the result is no
// finding at all rather than a partial list.
TEST_F(NewerWorkTest, SixEntriesAreExaminedAtMost) {
  auto history_of = [&](std::uint8_t changes) {
    std::vector<HistoryChange> list;
    for (std::uint8_t i = changes; i > 0; --i) {
      // Entry i leads from version i - 1 to version i, except that the newest one ends at the
      // head's version. For two changes the list is v1 to head, then v0 to v1.
      list.push_back({kBob, h(i), ver(i - 1), i == changes ? now(parse_) : ver(i)});
    }
    return SymbolHistory{{parse_, list}};
  };
  const std::vector<Operation> ops = {edit(parse_, ver(0).whole)};
  const std::vector<NewerFinding> six = find_overwrites(ops, head_, history_of(6), kAna);
  ASSERT_EQ(six.size(), 1u);
  EXPECT_EQ(six[0].changes.size(), 6u);
  // The oldest change comes last, so h(1) here shows that the sixth entry was both examined and
  // collected.
  EXPECT_EQ(six[0].changes.back(), h(1));
  EXPECT_THAT(find_overwrites(ops, head_, history_of(7), kAna), ElementsAre());
}

// An operation that yields no finding does not use up its target. v9 is unknown to the history, so
// the second edit, based on v1, supplies the finding for parse_ and the third, identical one adds
// nothing. The findings come in the order of the operations.
TEST_F(NewerWorkTest, FirstOperationOnATargetWinsOthersGetTheirOwn) {
  const SymbolHistory history = {
      {parse_, {{kBob, changeset("a1"), ver(1), now(parse_)}}},
      {other_, {{kBob, changeset("b1"), ver(4), now(other_)}}},
  };
  const std::vector<Operation> ops = {edit(parse_, ver(9).whole), edit(parse_, ver(1).whole),
                                      edit(parse_, ver(1).whole), edit(other_, ver(4).whole)};
  const std::vector<NewerFinding> found = find_overwrites(ops, head_, history, kAna);
  // The first op finds no seen version; the second gives the finding.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].symbol, parse_);
  EXPECT_EQ(found[1].symbol, other_);
}

// SeenVersion holds the hash of the whole first and that of the own text second. The entry changes
// only the whole, from h(1) to the current one. The footer edit's hash therefore still matches the
// head, while the edit without a footer, based on h(1), is found to overwrite c1.
TEST_F(NewerWorkTest, FooterEditComparesTheContainersOwnText) {
  const SymbolId c{"a.py", "C", SymbolKind::Class};
  // Somebody changed a method; the class's own text stayed.
  const SymbolHistory history = {
      {c, {{kBob, changeset("c1"), SeenVersion{h(1), now(c).body}, now(c)}}}};
  const Operation footer_edit{O::SymbolEdit{c, Hash{}, "class C:\n", "", now(c).body}};
  EXPECT_THAT(find_overwrites({footer_edit}, head_, history, kAna), ElementsAre());
  // Without the footer the whole is compared.
  const Operation whole_edit{O::SymbolEdit{c, Hash{}, "class C:\n", std::nullopt, h(1)}};
  EXPECT_THAT(find_overwrites({whole_edit}, head_, history, kAna).size(), 1u);
}

// The add claims that no symbol was there, and the history entry with an empty before version is
// where that claim was last true. The target is `other`, read from the added text.
TEST_F(NewerWorkTest, AddOfASymbolSomebodyElseAddedMeanwhile) {
  const SymbolHistory history = {{other_, {{kBob, changeset("b7"), std::nullopt, now(other_)}}}};
  const Operation add{
      O::SymbolAdd{std::nullopt, "src/lib.rs", parse_, "\nfn other() { 1 }\n", Hash{}}};
  EXPECT_THAT(texts(find_overwrites({add}, head_, history, kAna), false),
              ElementsAre("src/lib.rs::other: changed by bob in b7000000 after the version this "
                          "change was based on"));
}

// A change is a revert when it leads back to the before version of an entry. The resulting kind
// depends on which side is empty: nothing afterwards is a removal, nothing beforehand is a re-add,
// and two versions make a restore. A SymbolChange lists the symbol, its version before, its
// version after and the rename flag.
TEST(RevertsTest, RemovesReAddsAndRestores) {
  const SymbolId parse = fn_id("src/lib.rs", "parse");
  const SymbolHistory added = {
      {parse, {{kAnaScribe, changeset("0f3a9c21"), std::nullopt, ver(1)}}}};
  // The entry went from nothing to v1 and this change goes from v1 to nothing, so it takes away
  // what the entry added.
  const std::vector<NewerFinding> removes =
      find_reverts({{parse, ver(1), std::nullopt, false}}, added, kBob);
  ASSERT_EQ(removes.size(), 1u);
  EXPECT_EQ(removes[0].kind, FindingKind::Removes);
  EXPECT_EQ(removes[0].fmt(true), "src/lib.rs::parse: removes what scribe (ana) added in 0f3a9c21");
  // Flagged as a rename: nothing.
  EXPECT_THAT(find_reverts({{parse, ver(1), std::nullopt, true}}, added, kBob), ElementsAre());

  const SymbolHistory removed = {{parse, {{kBob, changeset("dd"), ver(1), std::nullopt}}}};
  EXPECT_THAT(texts(find_reverts({{parse, std::nullopt, ver(1), false}}, removed, kAna), true),
              ElementsAre("src/lib.rs::parse: brings back what bob removed in dd000000"));

  // bob replaced v1 with v2, and going from v2 to v1 turns that around. The same change made by
  // bob himself is not reported.
  const SymbolHistory replaced = {{parse, {{kBob, changeset("ee"), ver(1), ver(2)}}}};
  const std::vector<SymbolChange> restore = {{parse, ver(2), ver(1), false}};
  EXPECT_THAT(texts(find_reverts(restore, replaced, kAna), true),
              ElementsAre("src/lib.rs::parse: puts back the version bob replaced in ee000000"));
  EXPECT_THAT(find_reverts(restore, replaced, kBob), ElementsAre());
  // Only the whole hash counts.
  EXPECT_THAT(
      find_reverts({{parse, ver(2), SeenVersion{ver(1).whole, h(0)}, false}}, replaced, kAna)
          .size(),
      1u);
  // No change, another symbol, an empty history.
  EXPECT_THAT(find_reverts({{parse, ver(1), ver(1), false}}, replaced, kAna), ElementsAre());
  EXPECT_THAT(find_reverts({{fn_id("src/lib.rs", "x"), ver(2), ver(1), false}}, replaced, kAna),
              ElementsAre());
  EXPECT_THAT(find_reverts(restore, {}, kAna), ElementsAre());
}

// The adding entry is the oldest one, and the removal can only be matched there, since it alone
// has an empty before version. With three entries it is still reached; a fourth pushes it out of
// range and nothing is found.
TEST(RevertsTest, ThreeEntriesAreExaminedAtMost) {
  const SymbolId s = fn_id("a.rs", "s");
  auto history = [&](std::uint8_t entries) {
    std::vector<HistoryChange> list;
    for (std::uint8_t i = entries; i > 0; --i) {
      // The version is wrapped in std::optional because the conditional operator finds no common
      // type for nullopt and a plain SeenVersion.
      list.push_back(
          {i == 1 ? kBob : kAna, h(i), i == 1 ? std::nullopt : std::optional(ver(i - 1)), ver(i)});
    }
    return SymbolHistory{{s, list}};
  };
  // The removal of a symbol added three entries ago names only the adder
  // (the other entries are the examined author's own).
  const std::vector<NewerFinding> three =
      find_reverts({{s, ver(3), std::nullopt, false}}, history(3), kAna);
  ASSERT_EQ(three.size(), 1u);
  EXPECT_THAT(three[0].who, ElementsAre(kBob));
  EXPECT_THAT(three[0].changes, ElementsAre(h(1)));
  EXPECT_THAT(find_reverts({{s, ver(4), std::nullopt, false}}, history(4), kAna), ElementsAre());
}

// Symbol a is in both lists and keeps its overwrite. The overwrite of b names nobody and is
// dropped, which leaves b free for a revert; the first one, in changeset 04, is taken and the one
// in 05 is ignored.
TEST(DescribeTest, OneLinePerSymbolTheOverwriteFirst) {
  const SymbolId a = fn_id("a.rs", "a");
  const SymbolId b = fn_id("a.rs", "b");
  const std::vector<NewerFinding> overwrites = {
      {a, {changeset("01")}, {kBob}, FindingKind::Overwrites},
      {b, {changeset("02")}, {}, FindingKind::Overwrites},  // nobody: dropped
  };
  const std::vector<NewerFinding> reverts = {
      {a, {changeset("03")}, {kAna}, FindingKind::Removes},
      {b, {changeset("04")}, {kAnaScribe, kBob}, FindingKind::Restores},
      {b, {changeset("05")}, {kAna}, FindingKind::ReAdds},
  };
  const std::vector<DescribedFinding> described = describe_newer_findings(overwrites, reverts);
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[0].finding, overwrites[0]);
  EXPECT_EQ(described[0].by, kBob);
  EXPECT_FALSE(described[0].is_revert);
  EXPECT_EQ(described[0].text,
            "a.rs::a: changed by bob in 01000000 after the version this change was based on");
  EXPECT_EQ(described[1].finding, reverts[1]);
  // Of several authors the first one is given as `by`, while the text names them all.
  EXPECT_EQ(described[1].by, kAnaScribe);
  EXPECT_TRUE(described[1].is_revert);
  EXPECT_EQ(described[1].text,
            "a.rs::b: puts back the version scribe (ana), bob replaced in 04000000");
  EXPECT_THAT(describe_newer_findings({}, {}), ElementsAre());
}

// The exact spelling is pinned, including the hyphen in "re-adds".
TEST(DescribeTest, KindNames) {
  EXPECT_EQ(name(FindingKind::Overwrites), "overwrites");
  EXPECT_EQ(name(FindingKind::Removes), "removes");
  EXPECT_EQ(name(FindingKind::ReAdds), "re-adds");
  EXPECT_EQ(name(FindingKind::Restores), "restores");
}

}  // namespace
}  // namespace norle::engine
