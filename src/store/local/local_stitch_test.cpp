/*
 * Submits sealed changesets to a repository on disk and compares the result, the workstream
 * record, the source text and the log. The base fixture keeps the state after a first norle, so a
 * change sealed against it once main has moved on is a stitch on an older head. A derived fixture
 * adds a change by bob and builds an edit by ann that has not seen it, for the newer-work cases.
 * Tests that check the log take its length just before submitting, so that entries from the
 * preparation are not counted.
 */
#include "local_stitch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/engine/symbol_versions.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/test_support/error_text.h"
#include "repository_test_support.h"
#include "workstream_lifecycle.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using norle::test_support::error_of;
using protocol::Changeset;
using protocol::Hash;
using protocol::Operation;
using protocol::Origin;
using test_support::kAnn;
using test_support::kBob;
using test_support::lib;
using test_support::rust_fn;
using ::testing::ElementsAre;

// Each test starts with main holding parse and keep, both with body 0; first_ is the id of that
// state, not of the changeset that made it.
class LocalStitchTest : public test_support::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    first_ = norle("main", lib({{"parse", "0"}, {"keep", "0"}})).entry.state_after;
  }
  // Whether the log's last entry is the one rejection of the stitch.
  void expect_rejected_once(std::size_t log_before, const Hash& sealed, const std::string& reason) {
    // Comparing everything logged since then, and not just the last entry, also catches a second
    // entry.
    EXPECT_EQ(logged_since(log_before),
              as_json({Action{Action::Rejected{"main", sealed, reason}}}));
  }
  Hash first_;
};

// The plain path: the base is the head, so nothing is carried or rebuilt and the submitted
// changeset is the one in the history.
TEST_F(LocalStitchTest, StitchOnTheCurrentHeadIsNorledAsSubmitted) {
  const Hash before = head("main");
  const Changeset sealed = change_on(before, lib({{"parse", "1"}, {"keep", "0"}}));
  const std::size_t log_before = logged().size();
  auto result = submit("main", sealed);
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const NorledReport& report = std::get<NorledReport>(*result);

  EXPECT_EQ(report.workstream, "main");
  EXPECT_FALSE(report.carried_forward);
  EXPECT_FALSE(report.duplicate);
  EXPECT_TRUE(report.change_requests.empty());
  // Two equal ids show that the sealed changeset itself went in and not a rebuilt copy.
  EXPECT_EQ(report.entry.changeset, sealed.id);
  EXPECT_EQ(report.entry.sealed, sealed.id);
  EXPECT_EQ(report.entry.state_before, before);
  EXPECT_EQ(report.entry.origin, Origin{Origin::Stitch{}});
  EXPECT_TRUE(report.entry.promoted_to.empty());

  const protocol::WorkstreamMeta main = meta("main");
  EXPECT_EQ(main.head, report.entry.state_after);
  EXPECT_EQ(main.history.back(), report.entry);
  EXPECT_EQ(lib_text("main"), "fn parse() { 1 }\n\nfn keep() { 0 }\n");
  EXPECT_EQ(*backend_->read_changeset(sealed.id), sealed);
  // Only parse is named in the log entry, since keep has the same text before and after.
  EXPECT_EQ(
      logged_since(log_before),
      as_json({Action{Action::Norled{
          "main", sealed.id, sealed.id, before, main.head, "a change", {"src/lib.rs::parse"}}}}));
}

// Main goes from keep 0 to keep 1 while the stitch, sealed on the older state, takes parse from 0
// to 2. The two touch different symbols, so the result holds parse 2 and keep 1.
TEST_F(LocalStitchTest, StitchOnAnOlderHeadIsCarriedForward) {
  norle("main", lib({{"parse", "0"}, {"keep", "1"}}));
  const Changeset sealed = change_on(first_, lib({{"parse", "2"}, {"keep", "0"}}));
  auto result = submit("main", sealed);
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const NorledReport& report = std::get<NorledReport>(*result);

  EXPECT_TRUE(report.carried_forward);
  // The carried changeset has another base and therefore another id; the entry still names the
  // submitted one as sealed.
  EXPECT_NE(report.entry.changeset, sealed.id);
  EXPECT_EQ(report.entry.sealed, sealed.id);
  const Changeset norled = *backend_->read_changeset(report.entry.changeset);
  // Change id, creation time and author survive the carrying, while the base moves to the head the
  // stitch went onto.
  EXPECT_EQ(norled.change_id, sealed.change_id);
  EXPECT_EQ(norled.created_at, sealed.created_at);
  EXPECT_EQ(norled.base_head, report.entry.state_before);
  EXPECT_EQ(norled.author, "ann");
  EXPECT_EQ(lib_text("main"), "fn parse() { 2 }\n\nfn keep() { 1 }\n");
}

TEST_F(LocalStitchTest, EachRefusalWritesOneRejectedEntryAndNoRecord) {
  // Moves main past first_ with a change to parse, which the second case below then runs into.
  norle("main", lib({{"parse", "1"}, {"keep", "0"}}));
  const Hash now = head("main");
  // A well-formed hash of 64 hex digits that belongs to no state in this repository.
  const Hash never = *Hash::from_hex(std::string(64, 'e'));
  // Made against a state with another function, sealed as if on the head.
  const Hash elsewhere = stored(*state(now), lib({{"other", "0"}}));
  // The edit is valid against elsewhere, but its changeset names the current head as base.
  // Carrying is therefore skipped and the failure has to come from applying the operations.
  std::vector<Operation> foreign_ops =
      *engine::diff_states(*state(elsewhere), lib({{"other", "1"}}), objects());

  // The cases follow the order of the checks in norle_stitch: unknown base, conflict while
  // carrying, failure to apply, no change.
  const struct {
    const char* name;
    Changeset sealed;
    std::string reason;
    std::vector<protocol::SymbolId> symbols;
  } cases[] = {
      {"unknown head",
       changeset(never, {}),
       "the stitch was sealed against head " + protocol::short_hash(never) +
           ", which 'main' never had",
       {}},
      {"changed since sealed",
       change_on(first_, lib({{"parse", "2"}, {"keep", "0"}})),
       "src/lib.rs::parse changed in 'main' since the stitch was sealed",
       {rust_fn("parse")}},
      {"does not apply", changeset(now, foreign_ops), "symbol not found: src/lib.rs::other", {}},
      {"nothing to norle",
       changeset(now, {}),
       "nothing to norle: 'main' already has these changes",
       {}},
  };
  // A refusal leaves main alone, so the head taken above stays the right base for the later cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The raw text is compared, so a change to any field of the record would show.
    const std::string record_before =
        test_support::read_text(workstream_dir(*repo_, "main") / "stream.json");
    const std::size_t log_before = logged().size();
    auto result = submit("main", c.sealed);
    // A refusal is a successful result holding StitchRejected, not an error.
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    const auto* rejected = std::get_if<StitchRejected>(&*result);
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->reason, c.reason);
    EXPECT_EQ(rejected->symbols, c.symbols);
    EXPECT_FALSE(rejected->detail);
    expect_rejected_once(log_before, c.sealed.id, c.reason);
    EXPECT_EQ(test_support::read_text(workstream_dir(*repo_, "main") / "stream.json"),
              record_before);
    // The sealed changeset stays in the store.
    EXPECT_EQ(*backend_->read_changeset(c.sealed.id), c.sealed);
  }
}

TEST_F(LocalStitchTest, AnUnreadableBaseStateIsAnErrorNotARejection) {
  // The head has to differ from first_, or the base state would not be loaded separately.
  norle("main", lib({{"parse", "1"}, {"keep", "0"}}));
  const Changeset sealed = change_on(first_, lib({{"parse", "0"}, {"keep", "2"}}));
  const std::string hex = first_.to_hex();
  const fs::path manifest =
      repo_->objects_dir() / "states" / hex.substr(0, 2) / (hex.substr(2) + ".bin");
  std::string damaged = test_support::read_text(manifest);
  // Flips one bit in the middle: the file keeps its length and place, so the state is present but
  // fails its checksum.
  damaged[damaged.size() / 2] ^= 1;
  test_support::write_text(manifest, damaged);
  // Removes the cached pack of the same state, so that it cannot stand in for the damaged file.
  fs::remove(cache_pack_path(repo_->dir(), first_));

  // A fresh handle sharing no states, so that nothing is served from memory.
  RecentStates unshared(0);
  const LocalBackend fresh(std::make_shared<const Repo>(root_, unshared));
  const std::size_t log_before = logged().size();
  auto result = fresh.submit_stitch(kAnn, "main", sealed, Origin{Origin::Stitch{}}, {});
  EXPECT_EQ(error_of(result),
            "state " + protocol::short_hash(first_) + ": corrupt pack: checksum mismatch");
  // No rejected entry either: an unreadable base says nothing about the stitch itself.
  EXPECT_TRUE(logged_since(log_before).empty());
}

// Covers an archived workstream, a missing one and a changeset whose id no longer fits its
// content. None of them may leave a log entry or alter main.
TEST_F(LocalStitchTest, ErrorsBeforeAnythingIsNorled) {
  create("old", "main");
  ASSERT_TRUE(backend_->archive_workstream(kAnn, "old", true).ok());
  Changeset tampered = change_on(head("main"), lib({{"parse", "5"}, {"keep", "0"}}));
  // Changed after the id was computed, so id and content disagree.
  tampered.intent = "not what was hashed";
  // A valid changeset, so the errors for old and nowhere can only come from the workstream.
  const Changeset fine = change_on(head("main"), lib({{"parse", "6"}, {"keep", "0"}}));
  const std::size_t log_before = logged().size();

  EXPECT_EQ(error_of(submit("old", fine)),
            "workstream old is archived; restore it with `norle workstream restore old`");
  EXPECT_EQ(error_of(submit("nowhere", fine)),
            "Workstream 'nowhere' not found. List workstreams with 'norle workstream list'.");
  // Checks only that there is an error and leaves its wording open.
  EXPECT_NE(error_of(submit("main", tampered)), "(ok)");
  EXPECT_TRUE(logged_since(log_before).empty());
  EXPECT_EQ(lib_text("main"), "fn parse() { 0 }\n\nfn keep() { 0 }\n");
}

// Bob changes parse; ann then edits parse as she saw it before, and adds a
// function.
class NewerWorkTest : public LocalStitchTest {
 protected:
  void SetUp() override {
    LocalStitchTest::SetUp();
    // Keeps the id of bob's changeset, where first_ keeps a state; the tests compare it with the
    // changeset named in the change request.
    bobs_ = norle("main", lib({{"parse", "1"}, {"keep", "0"}}), kBob).entry.changeset;
  }
  // The operations are a diff against the current head, so they apply without carrying. Only the
  // seen hash is then set back to the version in first_, which makes the edit look written against
  // parse 0 although the head has parse 1. The optional extra function is an operation with
  // nothing stale about it.
  Changeset anns_stale_edit(bool with_addition) {
    engine::Contents contents = with_addition ? lib({{"parse", "2"}, {"keep", "0"}, {"extra", "0"}})
                                              : lib({{"parse", "2"}, {"keep", "0"}});
    std::vector<Operation> ops = *engine::diff_states(*state(head("main")), contents, objects());
    // Additions have no seen hash to set back, so only symbol edits are changed.
    for (Operation& op : ops) {
      if (auto* edit = std::get_if<Operation::SymbolEdit>(&op.v)) {
        edit->seen_hash = engine::symbol_version_in_state(*state(first_), rust_fn("parse"))->whole;
      }
    }
    return changeset(head("main"), std::move(ops));
  }
  Hash bobs_;
};

TEST_F(NewerWorkTest, OverwritingSomebodyElsesNewerWorkIsHeldBack) {
  const Hash before = head("main");
  const Changeset sealed = anns_stale_edit(true);
  auto result = submit("main", sealed);
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const NorledReport& report = std::get<NorledReport>(*result);

  // The addition went in; parse stays as bob left it.
  EXPECT_EQ(lib_text("main"), "fn parse() { 1 }\n\nfn keep() { 0 }\n\nfn extra() { 0 }\n");
  // The norled changeset lacks the edit of parse and so has an id of its own.
  EXPECT_NE(report.entry.changeset, sealed.id);
  EXPECT_EQ(report.entry.sealed, sealed.id);
  ASSERT_EQ(report.change_requests.size(), 1u);
  const protocol::local::ChangeRequestRecord& record = report.change_requests[0];
  EXPECT_EQ(record.cr.symbol, rust_fn("parse"));
  // The three sides are what ann had seen (0), what bob made of it (1) and what she wants (2).
  EXPECT_EQ(record.cr.base.text, "fn parse() { 0 }\n");
  EXPECT_EQ(record.cr.this_side.text, "fn parse() { 1 }\n");
  EXPECT_EQ(record.cr.this_side.changeset, bobs_);
  EXPECT_EQ(record.cr.this_side.author, "bob");
  EXPECT_EQ(record.cr.other_side.text, "fn parse() { 2 }\n");
  // Names the submitted changeset, since the rebuilt one no longer contains this edit.
  EXPECT_EQ(record.cr.other_side.changeset, sealed.id);
  EXPECT_EQ(record.cr.other_side.author, "ann");

  const protocol::IntegrationGroup group = *backend_->get_integration("main", record.group);
  EXPECT_EQ(group.origin, protocol::GroupOrigin{protocol::GroupOrigin::Draft{}});
  // The group refers to the head from before the addition went in, not to the new one.
  EXPECT_EQ(group.this_state, before);
  EXPECT_TRUE(group.open);
  EXPECT_EQ(group.change_requests, std::vector<base::Uuid>{record.cr.id});
}

// Without the extra function nothing remains once the edit of parse is held back, so the head must
// not move.
TEST_F(NewerWorkTest, AStitchThatIsAllNewerWorkIsRouted) {
  const Hash before = head("main");
  const std::size_t log_before = logged().size();
  auto result = submit("main", anns_stale_edit(false));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const auto* routed = std::get_if<StitchRouted>(&*result);
  ASSERT_NE(routed, nullptr);
  ASSERT_EQ(routed->change_requests.size(), 1u);
  EXPECT_EQ(head("main"), before);
  EXPECT_EQ(*backend_->list_change_requests("main"), routed->change_requests);
  const std::vector<Action> actions = logged();
  // One entry only: the opened change request, with neither a norled nor a rejected entry for the
  // stitch.
  ASSERT_EQ(actions.size(), log_before + 1);
  EXPECT_EQ(as_json({actions.back()}), as_json({Action{Action::ChangeRequestOpened{
                                           "main", routed->change_requests[0].cr.id,
                                           "src/lib.rs::parse", "carrying your draft forward"}}}));
}

// The same stale edit that is held back elsewhere goes in whole when reverts are allowed, or when
// the origin is not a plain stitch.
TEST_F(NewerWorkTest, RevertsAllowedAndChangesFromElsewhereAreNorledWhole) {
  struct {
    const char* name;
    bool allow_revert;
    Origin origin;
  } cases[] = {
      {"revert allowed", true, Origin{Origin::Stitch{}}},
      {"inherited", false, Origin{Origin::Inherited{"up", bobs_}}},
      {"promoted", false, Origin{Origin::Promoted{"side", bobs_}}},
  };
  const Hash before = head("main");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round moves main to parse 2, so the head is put back to bob's state for the next. Only
    // the head is reset; the history keeps the entries of earlier rounds.
    edit("main", [&](protocol::WorkstreamMeta& m) { m.head = before; });
    // Set in every round, because the first one leaves it switched on for the backend they share.
    backend_->set_allow_revert(c.allow_revert);
    auto result = submit("main", anns_stale_edit(false), kAnn, c.origin);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    const auto* report = std::get_if<NorledReport>(&*result);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->change_requests.empty());
    EXPECT_EQ(lib_text("main"), "fn parse() { 2 }\n\nfn keep() { 0 }\n");
  }
  EXPECT_TRUE(backend_->list_change_requests("main")->empty());
}

TEST_F(NewerWorkTest, OwnEarlierWorkIsNoNewerWork) {
  // Bob himself going back over his own change.
  std::vector<Operation> ops =
      *engine::diff_states(*state(head("main")), lib({{"parse", "3"}, {"keep", "0"}}), objects());
  // The edit is made stale just as ann's is, so the author is what sets this case apart. The diff
  // has parse as its only difference, so the first operation is that edit.
  std::get<Operation::SymbolEdit>(ops[0].v).seen_hash =
      engine::symbol_version_in_state(*state(first_), rust_fn("parse"))->whole;
  // Bob is both the author of the changeset and the actor; the newer-work check goes by the actor.
  auto result = submit("main", changeset(head("main"), ops, kBob), kBob);
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_TRUE(std::holds_alternative<NorledReport>(*result));
  EXPECT_TRUE(std::get<NorledReport>(*result).change_requests.empty());
}

}  // namespace
}  // namespace norle::store
