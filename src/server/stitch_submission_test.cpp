// Stitches submitted through the test server: the batch that carries a
// stitch with the follow-up sync's requests, whether its replies are kept,
// the outcomes recorded, and the road that resolves the server's change
// requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "norle/protocol/values/content_hash.h"
#include "norle/server/remote_backend.h"
#include "norle/store/local/change_request_texts.h"
#include "norle/store/local/integration_closing.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "pending_choices.h"
#include "review_test_support.h"
#include "workstream_sync_test_support.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::StitchOutcome;
using test_support::error_text;
using test_support::promotion_of;
using test_support::server_change_request;
using Types = std::vector<std::string>;

const store::Actor kAdaOnLaptop{"ada", "laptop", std::nullopt};

// Only the head and changeset are set. Notices and the duplicate flag keep their defaults, so a
// test that needs them edits the outcome before scripting it.
StitchOutcome norled_at(const Hash& head, const Hash& changeset) {
  StitchOutcome::Norled norled;
  norled.head = head;
  norled.changeset = changeset;
  return {std::move(norled)};
}

// Path and kind are fixed, so two notices with the same name carry equal symbols. The duplicate
// check below relies on that.
protocol::DependencyNotice notice_on(std::string name) {
  protocol::DependencyNotice notice;
  notice.symbol = protocol::SymbolId{"lib.rs", std::move(name), protocol::SymbolKind::Function};
  return notice;
}

class StitchSubmissionTest : public test_support::SyncTest {
 protected:
  // "main" synced once into the server cache, then a fresh backend.
  RemoteBackend& synced_main() {
    // The change requests and heads a test adds come after this first sync, so the cache starts
    // out level with the server. EXPECT_TRUE is used because gtest's ASSERT macros need a function
    // returning void.
    RemoteBackend& first = serve_model();
    grow("main", 2);
    EXPECT_TRUE(first.get_workstream("main"));
    return reopen();
  }
  // std::count returns a signed number; the cast lets callers compare it with unsigned literals.
  std::size_t count_of(const Types& types, std::string_view type) const {
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
  }

  // Shared by all tests of the fixture, so a report can be checked against stitch_.id wherever the
  // scripted outcome names this changeset.
  const protocol::Changeset stitch_ = protocol::Changeset::create({.intent = "fix parse"});
};

TEST_F(StitchSubmissionTest, TheStitchLeadsABatchWhoseRepliesServeTheSyncWhenTheyShowTheNewHead) {
  RemoteBackend& backend = synced_main();
  // The server moves one change ahead of the cache, and the scripted outcome names exactly that
  // head. The get_workstream reply in the same batch therefore agrees with the outcome, which is
  // the condition for using the prefetched replies.
  const protocol::NorledChange landed = grow("main", 1).front();
  script("submit_stitch", {rs::Stitch{norled_at(landed.entry.head_after, landed.changeset.id)}});
  // Taken after the setup, so the requests of the first sync are not counted.
  const std::size_t before = requests_seen();

  base::Result<store::StitchResult> result =
      backend.submit_stitch(kAdaOnLaptop, "main", stitch_, {protocol::Origin::Stitch{}}, {});

  ASSERT_TRUE(result) << error_text(result);
  const Types types = types_since(before);
  // Must stop the test when it fails, because the next check forms begin() + 5.
  ASSERT_GE(types.size(), 5u);
  EXPECT_EQ(Types(types.begin(), types.begin() + 5),
            (Types{"submit_stitch", "list_workstreams", "get_workstream", "list_promotions",
                   "changes_since"}));
  EXPECT_EQ(count_of(types, "get_workstream"), 1u) << "the sync took the prefetched replies";
  EXPECT_EQ(count_of(types, "changes_since"), 1u);
  const auto sent = requests_of<rq::SubmitStitch>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (rq::SubmitStitch{"main", stitch_, {}, false}));

  // The outcome gives only the new head, yet state_before is the head before the change, so the
  // entry must come from the synced history. The changeset is the one the outcome names, not
  // stitch_.
  const auto& norled = std::get<store::NorledReport>(*result);
  EXPECT_EQ(norled.workstream, "main");
  EXPECT_EQ(norled.entry.changeset, landed.changeset.id);
  EXPECT_EQ(norled.entry.state_before, landed.entry.head_before);
  EXPECT_EQ(norled.entry.state_after, landed.entry.head_after);
  EXPECT_EQ(cache_of("main").synced_head, landed.entry.head_after);
}

TEST_F(StitchSubmissionTest, StaleOrMissingPrefetchRepliesAreDroppedAndTheWorkstreamSyncedAfresh) {
  // The server says norled at a head its get_workstream does not show yet.
  RemoteBackend& backend = synced_main();
  // No change grown here ends at this hash, so the prefetched get_workstream reply cannot match
  // the outcome.
  const Hash unseen = protocol::hash_bytes("a head not listed yet");
  StitchOutcome outcome = norled_at(unseen, stitch_.id);
  // A reference into outcome: the edits through it have to be made before outcome is copied into
  // the script.
  auto& norled_outcome = std::get<StitchOutcome::Norled>(outcome.v);
  // "parse" appears twice on purpose. The report is expected to list parse, emit: each symbol
  // once, in order of first appearance.
  norled_outcome.notices = {notice_on("parse"), notice_on("emit"), notice_on("parse")};
  norled_outcome.duplicate = true;
  script("submit_stitch", {rs::Stitch{outcome}});
  std::size_t before = requests_seen();

  base::Result<store::StitchResult> result =
      backend.submit_stitch(kAdaOnLaptop, "main", stitch_, {}, {});

  ASSERT_TRUE(result) << error_text(result);
  Types types = types_since(before);
  EXPECT_EQ(types.at(1), "list_workstreams");
  // One request travelled in the batch and the other belongs to the fresh sync.
  EXPECT_EQ(count_of(types, "get_workstream"), 2u) << "asked again after the failed check";
  const auto& norled = std::get<store::NorledReport>(*result);
  EXPECT_EQ(norled.entry.changeset, stitch_.id) << "not in the history: made from the outcome";
  EXPECT_EQ(norled.entry.sealed, stitch_.id);
  // With no history entry to read, both states fall back to the outcome's head, unlike the
  // previous test, where they differ.
  EXPECT_EQ(norled.entry.state_before, unseen);
  EXPECT_EQ(norled.entry.state_after, unseen);
  EXPECT_EQ(norled.signature_changes,
            (std::vector{notice_on("parse").symbol, notice_on("emit").symbol}));
  EXPECT_TRUE(norled.duplicate);

  // Never synced into the cache: the stitch travels alone.
  std::filesystem::remove(server_cache_workstream_path(*repo_, "main"));
  // The submission goes through a newly opened backend, so a record held in memory by the old one
  // cannot stand in for the deleted file.
  script("submit_stitch", {rs::Stitch{norled_at(unseen, stitch_.id)}});
  before = requests_seen();
  ASSERT_TRUE(reopen().submit_stitch(kAdaOnLaptop, "main", stitch_, {}, {}));
  types = types_since(before);
  // Without a cached workstream no list_workstreams request follows the stitch; the sync begins
  // with get_workstream after it.
  EXPECT_EQ(Types(types.begin(), types.begin() + 2), (Types{"submit_stitch", "get_workstream"}));
}

TEST_F(StitchSubmissionTest, SuggestedForgetsTheCachesRejectedChangesNothingNeitherClosesAGroup) {
  RemoteBackend& backend = synced_main();
  // The random id matches no change request's group, so the stitch is sent by submit_stitch
  // although a group is passed. The same open group then goes through all three outcomes, and only
  // the norled one may close it.
  protocol::IntegrationGroup group;
  group.id = base::Uuid::new_v4();
  group.workstream = "main";
  group.open = true;
  ASSERT_TRUE(store::save_integration_group(*repo_, group));
  // Fills the backend's cached record, so that a later call without a request proves the rejection
  // left it in place.
  ASSERT_TRUE(backend.get_workstream("main"));

  protocol::RejectDetail detail;
  const StitchOutcome rejected{
      StitchOutcome::Rejected{"touches newer work", {notice_on("parse").symbol}, detail}};
  script("submit_stitch", {rs::Stitch{rejected}});
  base::Result<store::StitchResult> refused =
      backend.submit_stitch(kAdaOnLaptop, "main", stitch_, {}, {group.id});
  // A rejection is a successful result holding StitchRejected, not an error.
  ASSERT_TRUE(refused) << error_text(refused);
  const auto& why = std::get<store::StitchRejected>(*refused);
  EXPECT_EQ(why.reason, "touches newer work");
  EXPECT_EQ(why.symbols, std::vector{notice_on("parse").symbol});
  EXPECT_EQ(why.detail, std::optional{detail});
  std::size_t before = requests_seen();
  ASSERT_TRUE(backend.get_workstream("main"));
  EXPECT_EQ(requests_seen(), before) << "the cached record still answers";

  // A suggested stitch is reported as StitchRouted.
  script("submit_stitch", {rs::Stitch{{StitchOutcome::Suggested{protocol::hash_bytes("h"), {}}}}});
  ASSERT_TRUE(std::holds_alternative<store::StitchRouted>(
      backend.submit_stitch(kAdaOnLaptop, "main", stitch_, {}, {group.id}).value()));
  // The same call that needed no request after the rejection must now ask the server again.
  before = requests_seen();
  ASSERT_TRUE(backend.get_workstream("main"));
  EXPECT_GE(count_of(types_since(before), "get_workstream"), 1u) << "the caches were forgotten";
  EXPECT_TRUE(store::load_integration_group(*repo_, "main", group.id)->open);

  // The server really has the head named by the outcome, so the sync that follows can find the
  // change.
  const protocol::NorledChange landed = grow("main", 1).front();
  script("submit_stitch", {rs::Stitch{norled_at(landed.entry.head_after, landed.changeset.id)}});
  ASSERT_TRUE(backend.submit_stitch(kAdaOnLaptop, "main", stitch_, {}, {group.id}));
  EXPECT_FALSE(store::load_integration_group(*repo_, "main", group.id)->open)
      << "a norled stitch closes the local group";
}

TEST_F(StitchSubmissionTest,
       TheResolutionRoadResolvesTheFirstChangeRequestWithTheStitchThenTheRest) {
  RemoteBackend& backend = synced_main();
  // One promotion per group: a1, a2 and the resolved record come from the first, b1 and b2 from
  // the second.
  const Hash first_promo = protocol::hash_bytes("first"), second_promo = protocol::hash_bytes("2");
  auto done = server_change_request("main", promotion_of("feature", first_promo), "done");
  // Belongs to the first group but is already resolved, so no request may be sent for it.
  done.request.state = {
      protocol::ChangeRequestState::Resolved{{protocol::ResolutionChoice::ThisSide{}}}};
  // The groups are interleaved so that list order and resolution order differ. Passing group_a
  // before group_b has to give a1, a2, b1, b2, which are indices 1, 3, 0, 4 here.
  const std::vector<protocol::ChangeRequestRecord> crs = {
      server_change_request("main", promotion_of("feature", second_promo), "b1"),
      server_change_request("main", promotion_of("feature", first_promo), "a1"),
      done,
      server_change_request("main", promotion_of("feature", first_promo), "a2"),
      server_change_request("main", promotion_of("feature", second_promo), "b2"),
  };
  // The id is derived from the workstream and the origin, so records of the same promotion share
  // it and one record of each group is enough.
  const base::Uuid group_a = store::integration_group_id("main", crs[1].origin);
  const base::Uuid group_b = store::integration_group_id("main", crs[0].origin);
  script("list_change_requests", {rs::ChangeRequests{crs}});
  script("whoami", {rs::Whoami{"ada", "r", std::nullopt}});
  // The replies are used in the order scripted, so they line up with a1, a2, b1, b2. The third,
  // for b1, is a conflict saying it is already resolved; the run must carry on to b2 rather than
  // stop there.
  script("resolve_change_request", {rs::ChangeRequest{crs[1], std::nullopt}});
  script("resolve_change_request", {rs::ChangeRequest{crs[3], std::nullopt}});
  script("resolve_change_request", {test_support::conflict_reply("already resolved")});
  script("resolve_change_request", {rs::ChangeRequest{crs[4], std::nullopt}});
  // Choices are saved for a2 and b1, covering both a request resolved normally and one answered
  // with the conflict.
  ASSERT_TRUE(save_pending_choices(
      repo_->dir(), {{crs[3].request.id, {protocol::ResolutionChoice::OtherSide{}}},
                     {crs[0].request.id, {protocol::ResolutionChoice::ThisSide{}}}}));
  // Set for the whole backend, yet expected only on the request that carries the user's stitch.
  backend.set_allow_revert(true);

  base::Result<store::StitchResult> result =
      backend.submit_stitch(kAdaOnLaptop, "main", stitch_, {}, {group_a, group_b});

  ASSERT_TRUE(result) << error_text(result);
  // The stitch travels inside the first resolution, so submitting it separately as well would send
  // it twice.
  EXPECT_TRUE(requests_of<rq::SubmitStitch>().empty());
  const auto sent = requests_of<rq::ResolveChangeRequest>();
  ASSERT_EQ(sent.size(), 4u);
  const std::vector<base::Uuid> order = {crs[1].request.id, crs[3].request.id, crs[0].request.id,
                                         crs[4].request.id};
  // Read after the submission. The follow-up resolutions must be based on this head.
  const Hash head = *cache_of("main").synced_head;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].id, order[i]) << "by group, then in the server's order";
    const auto& by = std::get<protocol::Resolution::Stitch>(sent[i].resolution.v);
    // Only a1 carries the user's changeset. The other three get a changeset without ops, made just
    // to resolve the request.
    if (i == 0) {
      EXPECT_EQ(by.changeset, stitch_);
      EXPECT_TRUE(by.allow_revert);
      continue;
    }
    EXPECT_EQ(by.changeset.intent, "resolve change request");
    EXPECT_TRUE(by.changeset.ops.empty());
    EXPECT_EQ(by.changeset.author, "ada");
    EXPECT_EQ(by.changeset.base_head, head);
    EXPECT_FALSE(by.allow_revert);
  }
  // Includes b1, whose reply was the conflict: already resolved counts as resolved when choices
  // are cleared.
  EXPECT_TRUE(read_pending_choices(repo_->dir()).empty()) << "every resolved id left the file";
  const auto& norled = std::get<store::NorledReport>(*result);
  EXPECT_EQ(norled.entry.changeset, stitch_.id) << "no outcome: norled at the synced head";
  EXPECT_EQ(norled.entry.state_after, head);
}

TEST_F(StitchSubmissionTest, ARejectedResolutionLeavesTheOtherChangeRequestsAndTheirChoices) {
  RemoteBackend& backend = synced_main();
  // Both records have the same origin, so the single group id passed below covers them both.
  const std::vector<protocol::ChangeRequestRecord> crs = {
      server_change_request("main", promotion_of("feature", protocol::hash_bytes("p")), "a1"),
      server_change_request("main", promotion_of("feature", protocol::hash_bytes("p")), "a2"),
  };
  script("list_change_requests", {rs::ChangeRequests{crs}});
  // Only one reply is scripted because the rejection must end the run before a2 is asked about.
  script(
      "resolve_change_request",
      {rs::ChangeRequest{crs[0], StitchOutcome{StitchOutcome::Rejected{"no", {}, std::nullopt}}}});
  // The choice belongs to a1, the rejected request itself, and has to survive so that it is still
  // there for another try.
  const PendingChoices pending = {{crs[0].request.id, {protocol::ResolutionChoice::OtherSide{}}}};
  ASSERT_TRUE(save_pending_choices(repo_->dir(), pending));

  base::Result<store::StitchResult> result = backend.submit_stitch(
      kAdaOnLaptop, "main", stitch_, {}, {store::integration_group_id("main", crs[0].origin)});

  ASSERT_TRUE(result) << error_text(result);
  EXPECT_TRUE(std::holds_alternative<store::StitchRejected>(*result));
  // One request means a2 was not touched.
  EXPECT_EQ(requests_of<rq::ResolveChangeRequest>().size(), 1u);
  EXPECT_EQ(read_pending_choices(repo_->dir()), pending);
}

}  // namespace
}  // namespace norle::server
