// The newer-work checks in the order the local store runs them when it
// norles a change onto a head that moved on, with the real diff and apply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_test_support.h"
#include "norle/engine/apply.h"
#include "norle/engine/diff.h"
#include "norle/engine/hold_back.h"
#include "norle/engine/newer_work.h"
#include "states_test_support.h"

namespace norle::engine {
namespace {

using protocol::Hash;
using protocol::Operation;
using protocol::SymbolId;
using protocol::WorkstreamState;
using ::testing::ElementsAre;
using testing::fn_id;
using testing::summaries;
using O = Operation;

// Changes are checked on behalf of kAnaAuthor, so history entries by that author give no finding.
// kBobScribe has an agent and shows up in messages as "scribe (bob)".
const ChangeAuthor kAnaAuthor{"ana", std::nullopt};
const ChangeAuthor kBobScribe{"bob", "scribe"};
// Eight chosen digits padded to the 64 that a hash needs; messages show just those eight.
const Hash kBobsChange = *Hash::from_hex(std::string("0f3a9c21") + std::string(56, '0'));

// Wraps the diff, the apply and both checks over one store. The diff and apply wrappers record a
// failure with EXPECT and return a fallback, so a test runs on instead of reading a value that is
// not there.
class NewerWorkFlowTest : public testing::StatesTest {
 protected:
  std::vector<Operation> diff(const WorkstreamState& base, const Contents& contents) {
    base::Result<std::vector<Operation>> ops = diff_states(base, contents, store());
    EXPECT_TRUE(ops.ok()) << ops.error().to_string();
    return ops.ok() ? *ops : std::vector<Operation>{};
  }
  WorkstreamState apply(const WorkstreamState& head, const std::vector<Operation>& ops) {
    base::Result<WorkstreamState> applied = apply_ops(head, ops, store());
    EXPECT_TRUE(applied.ok()) << testing::apply_text(applied.error());
    return applied.ok() ? *applied : head;
  }
  // The findings for `ops` norled by ana onto `head`, with `history`.
  std::vector<DescribedFinding> check(const WorkstreamState& head,
                                      const std::vector<Operation>& ops,
                                      const SymbolHistory& history) {
    // Applied only to learn which symbols the operations change. The overwrite check below still
    // gets `head`, since an operation is stale against the state it is about to land on.
    const WorkstreamState applied = apply(head, ops);
    // Only files that the operations touch are compared, gathered in a set because several
    // operations may name the same one.
    FileKeys paths;
    for (const Operation& op : ops) {
      for (std::string& file : op.touched_files()) paths.insert(std::move(file));
    }
    const std::vector<SymbolChange> changes = changed_symbols_between(head, applied, paths);
    return describe_newer_findings(find_overwrites(ops, head, history, kAnaAuthor),
                                   find_reverts(changes, history, kAnaAuthor));
  }
  // Dereferences the result, so the state must hold src/lib.rs.
  std::string lib(const WorkstreamState& s) { return *read_file_text(s, "src/lib.rs"); }
  std::optional<std::string> read_file_text(const WorkstreamState& s, const char* path) {
    base::Result<std::optional<std::string>> bytes = read_state_file(s, path, store());
    return bytes.ok() ? *bytes : std::nullopt;
  }
};

TEST_F(NewerWorkFlowTest, EditOfAnOlderVersionIsHeldBackAndTheRestGoesIn) {
  const SymbolId parse = fn_id("src/lib.rs", "parse");
  const WorkstreamState seen = state({{"src/lib.rs", "fn parse() { 0 }\n\nfn keep() {}\n"}});
  const WorkstreamState head = next(seen, {{"src/lib.rs", "fn parse() { 1 }\n\nfn keep() {}\n"}});
  // One entry that leads from the seen version to the one in `head`. The walk for the seen hash
  // ends on it: its `after` differs, its `before` matches.
  const SymbolHistory history = {{parse,
                                  {{kBobScribe, kBobsChange, symbol_version_in_state(seen, parse),
                                    symbol_version_in_state(head, parse)}}}};

  // Ana's edit, carried onto the head, still remembers the version she saw.
  std::vector<Operation> ops =
      diff(head, {{"src/lib.rs", "fn parse() { 2 }\n\nfn keep() {}\n\nfn extra() {}\n"}});
  ASSERT_THAT(summaries(ops), ElementsAre("SymbolEdit src/lib.rs::parse",
                                          "SymbolAdd src/lib.rs in - after src/lib.rs::keep: "
                                          "\nfn extra() {}\n"));
  // The diff was made against `head`, so the seen hash is set by hand to the version in `seen`.
  // The symbol hashes differently in `head`, which makes the edit stale.
  std::get<O::SymbolEdit>(ops[0].v).seen_hash = symbol_version_in_state(seen, parse)->whole;
  // The zero hash says the symbol was not there when seen. `head` has no `extra` either, which
  // also compares as zero, so the addition is not stale.
  std::get<O::SymbolAdd>(ops[1].v).seen_hash = Hash{};

  EXPECT_THAT(stale_op_targets(ops, head), ElementsAre(parse));
  const std::vector<DescribedFinding> findings = check(head, ops, history);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].text,
            "src/lib.rs::parse: changed by scribe (bob) in 0f3a9c21 after the version this change "
            "was based on");
  EXPECT_EQ(findings[0].by, kBobScribe);
  EXPECT_FALSE(findings[0].is_revert);

  const HeldBackOps divided = newer_changes_for_ops(ops, {findings[0].finding.symbol});
  EXPECT_THAT(summaries(divided.held), ElementsAre("SymbolEdit src/lib.rs::parse"));
  ASSERT_EQ(divided.kept.size(), 1u);
  // The body from `head` stays at 1 because the edit to 2 was held, while `extra` still goes in.
  EXPECT_EQ(lib(apply(head, divided.kept)), "fn parse() { 1 }\n\nfn keep() {}\n\nfn extra() {}\n");
}

TEST_F(NewerWorkFlowTest, RemovalOfWhatSomebodyElseAddedIsFoundAndSplitOut) {
  const SymbolId fresh = fn_id("src/lib.rs", "fresh");
  const WorkstreamState before = state({{"src/lib.rs", "fn keep() {}\n"}});
  const WorkstreamState head = next(before, {{"src/lib.rs", "fn keep() {}\n\nfn fresh() {}\n"}});
  // The missing version before marks this entry as the addition, which is where the walk for a
  // removal stops.
  const SymbolHistory history = {
      {fresh, {{kBobScribe, kBobsChange, std::nullopt, symbol_version_in_state(head, fresh)}}}};

  const std::vector<Operation> removal = diff(head, {{"src/lib.rs", "fn keep() {}\n"}});
  const std::vector<DescribedFinding> findings = check(head, removal, history);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].text, "src/lib.rs::fresh: removes what scribe (bob) added in 0f3a9c21");
  EXPECT_TRUE(findings[0].is_revert);
  // Ana's own addition earlier in the history: nothing.
  SymbolHistory own = history;
  // With its only entry made by the author being checked, the finding has no changes left and is
  // dropped.
  own.at(fresh).front().by = kAnaAuthor;
  EXPECT_THAT(check(head, removal, own), ElementsAre());

  // Bringing it back after somebody removed it, together with another
  // function in one addition: only the piece defining it is held.
  const SymbolHistory removed = {
      {fresh, {{kBobScribe, kBobsChange, symbol_version_in_state(head, fresh), std::nullopt}}}};
  // `before` lacks `fresh`, so it serves as the head after the removal. The diff puts both
  // functions into one operation.
  const std::vector<Operation> readd =
      diff(before, {{"src/lib.rs", "fn keep() {}\n\nfn fresh() {}\n\nfn other() {}\n"}});
  ASSERT_THAT(summaries(readd), ElementsAre("SymbolAdd src/lib.rs in - after src/lib.rs::keep: "
                                            "\nfn fresh() {}\n\nfn other() {}\n"));
  // The removed version of `fresh` and the one put back have the same whole hash, so the walk
  // stops at the entry. `before` has no such symbol, which selects the wording for a re-add rather
  // than a restore.
  const std::vector<DescribedFinding> back = check(before, readd, removed);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].text, "src/lib.rs::fresh: brings back what scribe (bob) removed in 0f3a9c21");
  // The single operation is split in two, and each part is applied to `before` by itself to show
  // that it works without the other.
  const HeldBackOps divided = newer_changes_for_ops(readd, {fresh});
  EXPECT_EQ(lib(apply(before, divided.kept)), "fn keep() {}\n\nfn other() {}\n");
  EXPECT_EQ(lib(apply(before, divided.held)), "fn keep() {}\n\nfn fresh() {}\n");
}

}  // namespace
}  // namespace norle::engine
