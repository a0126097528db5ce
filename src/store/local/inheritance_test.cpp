/*
 * Norles changes into a small tree of workstreams on disk and checks what reaches the children. A
 * test creates children of main, norles or promotes to make parent and child drift apart, and then
 * lets inheritance run, either by itself after the norle or through refresh. Results are read back
 * from three places: the returned InheritOutcome, the stored workstream record and the operation
 * log. Log sizes and record texts are captured just before the step under test, so setup work does
 * not count in the comparison.
 */
#include "inheritance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "norle/engine/object_store.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/test_support/error_text.h"
#include "repository_test_support.h"

namespace norle::store {
namespace {

using norle::test_support::error_of;
using protocol::Hash;
using protocol::InheritMode;
using protocol::Origin;
using protocol::WorkstreamMeta;
using test_support::kAnn;
using test_support::kBob;
using test_support::lib;
using test_support::rust_fn;

// Starts the tests from a main whose lib file holds parse and keep, both with body 0. Two
// functions let one change conflict while the other still carries over.
class InheritanceTest : public test_support::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    // This norle comes before a test creates any child, so a child starts with it already synced
    // and inherits just what main takes in later.
    norle("main", lib({{"parse", "0"}, {"keep", "0"}}));
  }
  std::string record_text(std::string_view ws) {
    // The raw JSON is compared rather than the parsed record, so a change in any stored field
    // shows up.
    return test_support::read_text(workstream_dir(*repo_, ws) / "stream.json");
  }
};

// One norle on main must travel two levels: feature takes it from main, then feature/sub takes it
// from feature. The outcomes are listed in that order, depth first.
TEST_F(InheritanceTest, AutoChildrenTakeTheStitchDownTheTree) {
  create("feature", "main");
  create("feature/sub", "feature");
  const NorledReport report = norle("main", lib({{"parse", "1"}, {"keep", "0"}}), kBob);
  const Hash parents = report.entry.changeset;

  ASSERT_EQ(report.children.size(), 2u);
  const InheritOutcome& child = report.children[0];
  EXPECT_EQ(child.workstream, "feature");
  EXPECT_EQ(child.parent, "main");
  EXPECT_TRUE(child.change_requests.empty());
  EXPECT_EQ(child.behind, 0u);
  ASSERT_EQ(child.inherited.size(), 1u);
  EXPECT_EQ(report.children[1].workstream, "feature/sub");
  EXPECT_EQ(report.children[1].parent, "feature");

  const WorkstreamMeta feature = meta("feature");
  EXPECT_EQ(lib_text("feature"), "fn parse() { 1 }\n\nfn keep() { 0 }\n");
  EXPECT_EQ(lib_text("feature/sub"), lib_text("feature"));
  ASSERT_EQ(feature.history.size(), 1u);
  // An inherited entry has its own changeset in the child, and its origin points back to the
  // parent's. The author and change_id stay those of the original, so the change can still be
  // recognised as bob's.
  const protocol::local::NorledEntry& taken = feature.history[0];
  EXPECT_EQ(taken.changeset, child.inherited[0]);
  EXPECT_EQ(taken.sealed, taken.changeset);
  EXPECT_EQ(taken.origin, (Origin{Origin::Inherited{"main", parents}}));
  // parent_synced is a count of the parent's history entries, while synced_parent_head is the
  // state hash reached there. Both must move together.
  EXPECT_EQ(feature.parent_synced, meta("main").history.size());
  EXPECT_EQ(feature.synced_parent_head, head("main"));
  const protocol::Changeset inherited = *backend_->read_changeset(taken.changeset);
  EXPECT_EQ(inherited.author, "bob");
  EXPECT_EQ(inherited.change_id, backend_->read_changeset(parents)->change_id);

  // Two levels give two log lines. The second names feature's own changeset as its source, not
  // main's, because feature/sub inherits from feature alone.
  const std::vector<std::string> log = logged_since(logged().size() - 2);
  EXPECT_EQ(log, as_json({Action{Action::Inherited{"main", "feature", parents, taken.changeset, 0}},
                          Action{Action::Inherited{"feature", "feature/sub", taken.changeset,
                                                   meta("feature/sub").history[0].changeset, 0}}}));
}

// A manual child is reported but not written to, and an archived one is neither reported nor
// written to.
TEST_F(InheritanceTest, ManualChildrenAreToldHowFarBehindAndArchivedOnesSkipped) {
  create("slow", "main", InheritMode::Manual);
  create("old", "main");
  ASSERT_TRUE(backend_->archive_workstream(kAnn, "old", false).ok());
  // Both records are read after the archiving, which itself changes the record of old.
  const std::string slow_before = record_text("slow");
  const std::string old_before = record_text("old");

  norle("main", lib({{"parse", "1"}, {"keep", "0"}}));
  norle("main", lib({{"parse", "2"}, {"keep", "0"}}));
  const NorledReport third = norle("main", lib({{"parse", "3"}, {"keep", "0"}}));

  // slow was created before these three norles and took none of them, so the last report says 3
  // behind. The single outcome also shows that old was left out.
  ASSERT_EQ(third.children.size(), 1u);
  EXPECT_EQ(third.children[0].workstream, "slow");
  EXPECT_EQ(third.children[0].behind, 3u);
  EXPECT_TRUE(third.children[0].inherited.empty());
  EXPECT_EQ(record_text("slow"), slow_before);
  EXPECT_EQ(record_text("old"), old_before);
}

// From a shared start of parse 0 and keep 0, the child sets parse to child while main sets parse
// to parent and keep to 1. Just parse was changed on both sides, so keep can carry over.
TEST_F(InheritanceTest, BothSidesChangingASymbolOpenAChangeRequestInTheChild) {
  // Manual mode keeps main's norle from reaching feature by itself, so the conflict first arises
  // in the refresh below.
  create("feature", "main", InheritMode::Manual);
  const Hash childs = norle("feature", lib({{"parse", "child"}, {"keep", "0"}})).entry.changeset;
  const Hash parents =
      norle("main", lib({{"parse", "parent"}, {"keep", "1"}}), kBob).entry.changeset;
  const std::size_t log_before = logged().size();

  auto refreshed = backend_->refresh(kAnn, "feature");
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().to_string();
  ASSERT_EQ(refreshed->size(), 1u);
  const InheritOutcome& outcome = refreshed->front();
  // keep came in; parse waits for a choice.
  ASSERT_EQ(outcome.inherited.size(), 1u);
  EXPECT_EQ(lib_text("feature"), "fn parse() { child }\n\nfn keep() { 1 }\n");
  ASSERT_EQ(outcome.change_requests.size(), 1u);
  const protocol::ChangeRequest& cr = outcome.change_requests[0].cr;
  EXPECT_EQ(cr.symbol, rust_fn("parse"));
  // This side is the child's text with the child's changeset and author. The other side is the
  // parent's, with the details of the parent entry being carried.
  EXPECT_EQ(cr.this_side.text, "fn parse() { child }\n");
  EXPECT_EQ(cr.this_side.changeset, childs);
  EXPECT_EQ(cr.this_side.author, "ann");
  EXPECT_EQ(cr.other_side.text, "fn parse() { parent }\n");
  EXPECT_EQ(cr.other_side.changeset, parents);
  EXPECT_EQ(cr.other_side.author, "bob");
  EXPECT_EQ(cr.other_side.agent, (protocol::AgentInfo{"scribe", std::nullopt}));
  EXPECT_EQ(cr.other_side.intent, "a change");

  const protocol::IntegrationGroup group =
      *backend_->get_integration("feature", outcome.change_requests[0].group);
  EXPECT_EQ(group.origin, (protocol::GroupOrigin{protocol::GroupOrigin::Inherit{"main", parents}}));
  // The group stands on the head reached after keep was carried in, not on the head from before
  // the refresh.
  EXPECT_EQ(group.this_state, head("feature"));
  EXPECT_TRUE(group.clean_applied);
  // The opened change request is logged ahead of the inheritance, whose last value, 1, counts the
  // change requests it opened.
  EXPECT_EQ(
      logged_since(log_before),
      as_json({Action{Action::ChangeRequestOpened{
                   "feature", cr.id, "src/lib.rs::parse",
                   "inherited from 'main' (" + protocol::short_hash(parents) + ")"}},
               Action{Action::Inherited{"main", "feature", parents, outcome.inherited[0], 1}}}));
}

// A promotion puts an entry into main that came from feature. Carrying it back would give feature
// its own change twice, so inheritance skips it but still counts it as synced.
TEST_F(InheritanceTest, AnEntryPromotedFromTheChildIsNotCarriedBack) {
  create("feature", "main");
  const Hash stitch = norle("feature", lib({{"parse", "1"}, {"keep", "0"}})).entry.changeset;
  const std::size_t log_before = logged().size();
  auto report = backend_->promote(kAnn, "feature", {stitch}, "main");
  ASSERT_TRUE(report.ok()) << report.error().to_string();
  ASSERT_TRUE(std::holds_alternative<PromotedItem::Norled>(report->items[0].v));
  EXPECT_TRUE(report->inherited.empty());

  const WorkstreamMeta feature = meta("feature");
  EXPECT_EQ(feature.history.size(), 1u);
  // The skipped entry must move parent_synced on as well; otherwise feature would look one entry
  // behind.
  EXPECT_EQ(feature.parent_synced, meta("main").history.size());
  EXPECT_EQ(feature.synced_parent_head, head("main"));
  for (const std::string& action : logged_since(log_before)) {
    EXPECT_EQ(action.find("\"inherited\""), std::string::npos) << action;
  }
}

TEST_F(InheritanceTest, NothingNewStillRecordsTheParentsHead) {
  create("feature", "main");
  create("feature/sub", "feature");
  // Clearing synced_parent_head alone leaves parent_synced level with main. The refresh then has
  // no entries to take but still has a head to fill in.
  edit("feature", [](WorkstreamMeta& m) { m.synced_parent_head.reset(); });
  const std::string sub_before = record_text("feature/sub");
  const std::size_t log_before = logged().size();

  auto refreshed = backend_->refresh(kAnn, "feature");
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().to_string();
  ASSERT_EQ(refreshed->size(), 1u);
  EXPECT_TRUE(refreshed->front().inherited.empty());
  EXPECT_TRUE(refreshed->front().change_requests.empty());
  EXPECT_EQ(meta("feature").synced_parent_head, head("main"));
  // With nothing new in feature there is nothing to pass on, so the grandchild's record and the
  // log stay as they were.
  EXPECT_EQ(record_text("feature/sub"), sub_before);
  EXPECT_TRUE(logged_since(log_before).empty());
}

// A carry that cannot read the store must fail before it saves anything, so that a later refresh
// can start again from the same parent_synced.
TEST_F(InheritanceTest, AStoreThatCannotBeReadStopsTheRefreshWithNothingAdvanced) {
  // These bytes are not valid UTF-8, and the blob's path follows from the hash of exactly these
  // bytes.
  const std::string image = "\xFF\xFE image";
  const std::filesystem::path blob =
      blob_object_path(repo_->objects_dir(), protocol::hash_bytes(image));
  const struct {
    const char* name;
    std::function<void()> damage;
    std::string error;
  } cases[] = {
      {"blob removed", [&] { std::filesystem::remove(blob); },
       "blob not in store: " + protocol::hash_bytes(image).to_hex()},
      {"folder in its place",
       [&] {
         std::filesystem::remove(blob);
         std::filesystem::create_directory(blob);
       },
       "object store I/O error: object path is not a regular file: " + blob.string()},
  };
  create("feature", "main", InheritMode::Manual);
  engine::Contents contents = lib({{"parse", "1"}, {"keep", "0"}});
  contents.emplace("img.bin", image);
  norle("main", contents);
  // The cases run in order on one repository. Removing a blob that is already gone is no error, so
  // the second case works after the first, and remove_all clears the folder it leaves behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = record_text("feature");
    const std::size_t log_before = logged().size();
    c.damage();
    EXPECT_EQ(error_of(backend_->refresh(kAnn, "feature")), c.error);
    EXPECT_EQ(record_text("feature"), before);
    EXPECT_EQ(logged().size(), log_before);
    std::filesystem::remove_all(blob);
  }

  // With the blob back, the entry comes in after all.
  ASSERT_TRUE(engine::put_blob(objects(), image).ok());
  auto refreshed = backend_->refresh(kAnn, "feature");
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().to_string();
  ASSERT_EQ(refreshed->size(), 1u);
  EXPECT_EQ(refreshed->front().inherited.size(), 1u);
  // feature has no changes of its own, so taking in main's entry brings it to the very same state
  // hash.
  EXPECT_EQ(head("feature"), head("main"));
  EXPECT_EQ(meta("feature").parent_synced, meta("main").history.size());
}

// The root has no parent to take from, an archived workstream has to be restored first, and an
// unknown name is reported as not found.
TEST_F(InheritanceTest, RefreshRefusals) {
  create("old", "main");
  ASSERT_TRUE(backend_->archive_workstream(kAnn, "old", false).ok());
  EXPECT_EQ(error_of(backend_->refresh(kAnn, "main")), "'main' has no parent workstream");
  EXPECT_EQ(error_of(backend_->refresh(kAnn, "old")),
            "workstream old is archived; restore it with `norle workstream restore old`");
  EXPECT_EQ(error_of(backend_->refresh(kAnn, "nowhere")),
            "Workstream 'nowhere' not found. List workstreams with 'norle workstream list'.");
}

}  // namespace
}  // namespace norle::store
