/*
 * Promotes from "feature" to "main" through the backend and checks the report together with what
 * was stored: workstream records, stitch records, groups and log entries. The tests steer the
 * outcome by what each side did to the functions parse and keep since both held 0: one side
 * changed, both changed alike, or both changed differently. The last test covers the errors and
 * what has already happened when they come.
 */
#include "promotion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/store/local/stitch_and_request_records.h"
#include "norle/test_support/error_text.h"
#include "repository_test_support.h"

namespace norle::store {
namespace {

using norle::test_support::error_of;
using protocol::Hash;
using protocol::InheritMode;
using protocol::Origin;
using protocol::StitchLaneStatus;
using protocol::WorkstreamMeta;
using test_support::kAnn;
using test_support::kBob;
using test_support::lib;

class PromotionTest : public test_support::RepositoryTest {
 protected:
  // feature is created after main's first stitch, so both start from the same state. Its manual
  // mode keeps later changes of main out of it, which lets the two sides drift apart.
  void SetUp() override {
    RepositoryTest::SetUp();
    norle("main", lib({{"parse", "0"}, {"keep", "0"}}));
    create("feature", "main", InheritMode::Manual);
  }
  base::Result<PromoteReport> promote(std::vector<Hash> stitches, std::string_view to = "main") {
    return backend_->promote(kAnn, "feature", stitches, to);
  }
  // The raw text of the record, so that a comparison notices any change in it and not only in the
  // fields a test names.
  std::string record_text(std::string_view ws) {
    return test_support::read_text(workstream_dir(*repo_, ws) / "stream.json");
  }
};

TEST_F(PromotionTest, NorledOnceThenAlreadyPresentWritingNothing) {
  // A second child of main, besides the manual feature, that takes in changes by itself.
  create("main/child", "main");
  const Hash stitch = norle("feature", lib({{"parse", "1"}, {"keep", "0"}})).entry.changeset;
  auto first = promote({stitch});
  ASSERT_TRUE(first.ok()) << first.error().to_string();
  ASSERT_EQ(first->items.size(), 1u);
  const auto* norled = std::get_if<PromotedItem::Norled>(&first->items[0].v);
  ASSERT_NE(norled, nullptr);
  EXPECT_EQ(norled->stitch, stitch);

  const WorkstreamMeta main = meta("main");
  // The copy in main is found by its own hash; the hash it had in feature survives only in the
  // origin.
  EXPECT_EQ(main.history.back().changeset, norled->changeset);
  EXPECT_EQ(main.history.back().origin, (Origin{Origin::Promoted{"feature", stitch}}));
  EXPECT_EQ(lib_text("main"), "fn parse() { 1 }\n\nfn keep() { 0 }\n");
  EXPECT_EQ(meta("feature").history[0].promoted_to, std::vector<std::string>{"main"});
  // The target's children took it in; the manual source is only counted.
  ASSERT_EQ(first->inherited.size(), 2u);
  EXPECT_EQ(first->inherited[0].workstream, "feature");
  // feature is a child of main as well, so it is visited too. The one change it is behind is the
  // copy of its own stitch.
  EXPECT_EQ(first->inherited[0].behind, 1u);
  EXPECT_EQ(first->inherited[1].workstream, "main/child");
  EXPECT_EQ(first->inherited[1].inherited.size(), 1u);
  EXPECT_EQ(lib_text("main/child"), lib_text("main"));
  const std::vector<Action> actions = logged();
  // Searched for, because the stitch and the children's updates may log entries of their own
  // around it.
  const auto promoted_at = std::find_if(actions.begin(), actions.end(), [](const Action& a) {
    return std::holds_alternative<Action::Promoted>(a.v);
  });
  ASSERT_NE(promoted_at, actions.end());
  EXPECT_EQ(as_json({*promoted_at}),
            as_json({Action{Action::Promoted{"feature", "main", stitch, norled->changeset}}}));

  const std::size_t log_before = logged().size();
  const std::string main_before = record_text("main");
  const std::string feature_before = record_text("feature");
  // This time promoted_to already lists main, so the promotion ends before it loads a state. The
  // log and both records must stay as they were.
  auto second = promote({stitch});
  ASSERT_TRUE(second.ok()) << second.error().to_string();
  ASSERT_EQ(second->items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<PromotedItem::AlreadyPresent>(second->items[0].v));
  EXPECT_TRUE(second->inherited.empty());
  EXPECT_TRUE(logged_since(log_before).empty());
  EXPECT_EQ(record_text("main"), main_before);
  EXPECT_EQ(record_text("feature"), feature_before);
}

TEST_F(PromotionTest, AChangeTheTargetAlreadyHasIsRecordedAsPromoted) {
  const Hash stitch = norle("feature", lib({{"parse", "1"}, {"keep", "0"}})).entry.changeset;
  // Bob makes the same change in main on his own. Carrying the stitch over then leaves no
  // operations, so main's head stays and only feature's record is updated.
  norle("main", lib({{"parse", "1"}, {"keep", "0"}}), kBob);
  const Hash main_head = head("main");
  auto report = promote({stitch});
  ASSERT_TRUE(report.ok()) << report.error().to_string();
  EXPECT_TRUE(std::holds_alternative<PromotedItem::AlreadyPresent>(report->items[0].v));
  EXPECT_EQ(meta("feature").history[0].promoted_to, std::vector<std::string>{"main"});
  EXPECT_EQ(head("main"), main_head);
}

TEST_F(PromotionTest, ACollidingStitchWaitsUntilAStitchSettlesItsGroup) {
  // parse and keep are changed on both sides, which makes two change requests. `more` exists only
  // here and fits without a conflict.
  const Hash stitch =
      norle("feature", lib({{"parse", "mine"}, {"keep", "mine"}, {"more", "0"}})).entry.changeset;
  norle("main", lib({{"parse", "theirs"}, {"keep", "theirs"}}), kBob);
  const Hash main_head = head("main");
  // Marks where the promotion's own entries begin, after those of the setup.
  const std::size_t log_before = logged().size();

  auto report = promote({stitch});
  ASSERT_TRUE(report.ok()) << report.error().to_string();
  const auto* waiting = std::get_if<PromotedItem::Waiting>(&report->items[0].v);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->stitch, stitch);
  ASSERT_EQ(waiting->change_requests.size(), 2u);
  // A waiting stitch moves nothing in the target, not even the part that fits.
  EXPECT_EQ(head("main"), main_head);

  const std::vector<protocol::StitchRecord> records = *backend_->list_stitches("main");
  ASSERT_EQ(records.size(), 1u);
  const protocol::StitchRecord& record = records[0];
  EXPECT_EQ(record.changeset, stitch);
  EXPECT_EQ(record.workstream, "main");
  EXPECT_EQ(record.submitted_by, "ann");
  EXPECT_EQ(record.status,
            (StitchLaneStatus{StitchLaneStatus::Waiting{"2 change request(s) to resolve"}}));
  EXPECT_EQ(record.promoted_from, (std::pair<std::string, Hash>("feature", stitch)));
  ASSERT_TRUE(record.group);
  const protocol::IntegrationGroup group = *backend_->get_integration("main", *record.group);
  EXPECT_EQ(group.origin,
            (protocol::GroupOrigin{protocol::GroupOrigin::Promote{"feature", stitch}}));
  EXPECT_EQ(group.waiting_stitch, stitch);
  // The addition of `more` is kept in the group but has not been applied to main.
  EXPECT_FALSE(group.clean_applied);
  EXPECT_FALSE(group.clean_ops.empty());  // the addition of `more`
  EXPECT_EQ(group.this_state, main_head);
  const std::vector<std::string> log = logged_since(log_before);
  ASSERT_EQ(log.size(), 3u);
  // The Promoted entry comes last, after the group and the stitch record are stored, and has no
  // hash because nothing is norled yet.
  EXPECT_EQ(log.back(),
            as_json({Action{Action::Promoted{"feature", "main", stitch, std::nullopt}}})[0]);

  // The stitch that settles the group norles the waiting one with it.
  auto settled = submit(
      "main", change_on(main_head, lib({{"parse", "mine"}, {"keep", "theirs"}, {"more", "0"}})),
      kAnn, Origin{Origin::Stitch{}}, {group.id});
  // The settling content takes parse from feature, keep from main, and includes `more`. It is
  // based on main's head from before the promotion, which the waiting stitch did not move.
  ASSERT_TRUE(settled.ok()) << settled.error().to_string();
  const Hash norled = std::get<NorledReport>(*settled).entry.changeset;
  // The waiting record ends with the hash of the settling stitch, as the promoted one gets no
  // changeset of its own in main.
  EXPECT_EQ(backend_->list_stitches("main")->front().status,
            (StitchLaneStatus{StitchLaneStatus::Norled{norled}}));
  EXPECT_FALSE(backend_->get_integration("main", group.id)->open);
  // Set when the group is settled; while the stitch was waiting, the promotion had not written it.
  EXPECT_EQ(meta("feature").history[0].promoted_to, std::vector<std::string>{"main"});
}

TEST_F(PromotionTest, RefusalsBeforeAndDuringTheWalk) {
  const Hash first = norle("feature", lib({{"parse", "1"}, {"keep", "0"}})).entry.changeset;
  // A well-formed hash of 64 hex digits that belongs to no stitch in feature.
  const Hash unknown = *Hash::from_hex(std::string(64, 'b'));
  create("old", "main");
  ASSERT_TRUE(backend_->archive_workstream(kAnn, "old", false).ok());
  const std::string main_before = record_text("main");

  // The stitch is unknown as well, yet the error is about the workstream: the workstreams are
  // checked before any stitch is looked up.
  EXPECT_EQ(error_of(promote({unknown}, "old")),
            "workstream old is archived; restore it with `norle workstream restore old`");
  EXPECT_EQ(error_of(backend_->promote(kAnn, "old", {unknown}, "main")),
            "workstream old is archived; restore it with `norle workstream restore old`");
  EXPECT_EQ(error_of(promote({unknown}, "nowhere")),
            "Workstream 'nowhere' not found. List workstreams with 'norle workstream list'.");
  EXPECT_EQ(record_text("main"), main_before);

  // An unknown stitch ends the promotion; the one before it went in.
  EXPECT_EQ(error_of(promote({first, unknown})),
            "stitch " + protocol::short_hash(unknown) + " is not norled in 'feature'");
  EXPECT_EQ(lib_text("main"), "fn parse() { 1 }\n\nfn keep() { 0 }\n");
}

}  // namespace
}  // namespace norle::store
