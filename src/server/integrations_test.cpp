// Integration groups and refresh through the test server: a group of the
// server read from its change requests, groups closed locally or by telling
// the server, and the result of a refresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/protocol/values/content_hash.h"
#include "norle/server/remote_backend.h"
#include "norle/store/local/change_request_texts.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "pending_choices.h"
#include "review_test_support.h"
#include "workstream_sync_test_support.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::ResolutionChoice;
using test_support::error_text;
using test_support::inherit_of;
using test_support::promotion_of;
using test_support::server_change_request;

// Has an agent so that the closing test can see it reach the changeset; the author sent comes from
// the scripted whoami reply instead.
const store::Actor kAdaWithAgent{"ada", "laptop", protocol::AgentInfo{"helper", "m1"}};

class IntegrationsTest : public test_support::SyncTest {};

// Of four listed change requests, two are open and belong to the promotion, one is already
// resolved and one has another origin. Closing must send exactly two resolutions, and close the
// locally recorded group without any.
TEST_F(IntegrationsTest, ClosingALocalGroupHereAndAServerGroupByOneResolutionPerOpenRequest) {
  RemoteBackend& backend = serve_model();
  grow("main", 1);
  // Not a changeset of any workstream here: closing finds the group by its origin and does not
  // need the stitch itself.
  const Hash stitch = protocol::hash_bytes("promoted");
  // Same origin as the open ones, so only its state can keep it from being sent.
  auto done = server_change_request("main", promotion_of("feature", stitch), "done");
  done.request.state = {protocol::ChangeRequestState::Resolved{{ResolutionChoice::ThisSide{}}}};
  const std::vector<protocol::ChangeRequestRecord> crs = {
      server_change_request("main", promotion_of("feature", stitch), "a"),
      done,
      server_change_request("main", inherit_of("trunk", stitch), "other group"),
      server_change_request("main", promotion_of("feature", stitch), "b"),
  };
  script("list_change_requests", {rs::ChangeRequests{crs}});
  script("whoami", {rs::Whoami{"ada", "r", std::nullopt}});
  // The two replies are used in order: the first resolution succeeds, the second meets a conflict,
  // and the call as a whole must still succeed.
  script("resolve_change_request", {rs::ChangeRequest{crs[0], std::nullopt}});
  script("resolve_change_request", {test_support::conflict_reply("resolved meanwhile")});
  // One choice belongs to a request about to be closed and one to a request outside the group, so
  // the check below can tell a targeted erase from a wiped file.
  ASSERT_TRUE(
      save_pending_choices(repo_->dir(), {{crs[0].request.id, {ResolutionChoice::OtherSide{}}},
                                          {crs[2].request.id, {ResolutionChoice::ThisSide{}}}}));
  protocol::IntegrationGroup local;
  local.id = base::Uuid::new_v4();
  local.workstream = "main";
  // Set explicitly, so that the closed group read back later shows a change.
  local.open = true;
  ASSERT_TRUE(store::save_integration_group(*repo_, local));

  // The server group has no stored record; its id is computed from the workstream and the origin,
  // which is how the backend can match it to the change requests.
  ASSERT_TRUE(backend.close_integrations(
      kAdaWithAgent, "main", {local.id, store::integration_group_id("main", crs[0].origin)}));

  // Loaded again from the store, since closing does not touch the local variable.
  EXPECT_FALSE(store::load_integration_group(*repo_, "main", local.id)->open);
  const auto sent = requests_of<rq::ResolveChangeRequest>();
  ASSERT_EQ(sent.size(), 2u);
  // The order of the list is kept, with the resolved request and the foreign one left out.
  EXPECT_EQ(sent[0].id, crs[0].request.id);
  EXPECT_EQ(sent[1].id, crs[3].request.id);
  for (const rq::ResolveChangeRequest& one : sent) {
    const auto& by = std::get<protocol::Resolution::Stitch>(one.resolution.v);
    EXPECT_TRUE(by.changeset.ops.empty());
    EXPECT_EQ(by.changeset.intent, "resolve change request");
    EXPECT_EQ(by.changeset.author, "ada");
    EXPECT_EQ(by.changeset.agent, kAdaWithAgent.agent);
    // Both resolutions are compared with the same head because nothing moves main on the test
    // server between them.
    EXPECT_EQ(by.changeset.base_head, *cache_of("main").synced_head);
    EXPECT_TRUE(by.blobs.empty());
  }
  EXPECT_NE(sent[0].resolution, sent[1].resolution) << "each its own change id";
  EXPECT_EQ(read_pending_choices(repo_->dir()),
            (PendingChoices{{crs[2].request.id, {ResolutionChoice::ThisSide{}}}}))
      << "a conflict counts as done; the other group's choice stays";

  // Another error ends the walk, the ids not reached keep their choices.
  script("resolve_change_request", {test_support::error_reply("server down")});
  // The choice saved for this id is the only one left, so a count of one afterwards shows that the
  // failed request did not erase it.
  EXPECT_FALSE(reopen().resolve_change_requests(kAdaWithAgent, "main", {crs[2].request.id}));
  EXPECT_EQ(read_pending_choices(repo_->dir()).size(), 1u);
}

// Covers the longest path of get_integration: no local record, a promotion origin, and a stitch
// found in the source's history, so the operations are carried as well.
TEST_F(IntegrationsTest, AServerGroupOfAPromotionCarriesTheStitchOntoThisHead) {
  RemoteBackend& backend = serve_model();
  grow("main", 1, 1);
  // The changeset has to be a real one in the history of feature; with an unknown hash the group
  // would come back without clean_ops.
  const protocol::NorledChange promoted = grow("feature", 1, 2).front();
  const auto first =
      server_change_request("main", promotion_of("feature", promoted.changeset.id), "parse");
  auto second =
      server_change_request("main", promotion_of("feature", promoted.changeset.id), "emit");
  // With one request resolved and the other open, the group must list both and still count as
  // open.
  second.request.state = {protocol::ChangeRequestState::Resolved{{ResolutionChoice::ThisSide{}}}};
  script("list_change_requests", {rs::ChangeRequests{{first, second}}});
  // Computed from the first request, but it stands for both, as their origins are equal.
  const base::Uuid id = store::integration_group_id("main", first.origin);

  base::Result<protocol::IntegrationGroup> group = backend.get_integration("main", id);

  ASSERT_TRUE(group) << error_text(group);
  EXPECT_EQ(group->id, id);
  EXPECT_EQ(group->workstream, "main");
  EXPECT_EQ(
      group->origin,
      (protocol::GroupOrigin{protocol::GroupOrigin::Promote{"feature", promoted.changeset.id}}));
  // The head is that of main, which receives the promotion, not that of feature.
  EXPECT_EQ(group->this_state, model_->workstream("main")->head);
  EXPECT_EQ(group->change_requests, (std::vector{first.request.id, second.request.id}));
  EXPECT_EQ(group->waiting_stitch, promoted.changeset.id);
  EXPECT_TRUE(group->open);
  EXPECT_EQ(group->created_at, first.created_at);
  EXPECT_FALSE(group->clean_applied);
  // Compared with the stitch's own operations: main's head leaves them unchanged when they are
  // carried over.
  EXPECT_EQ(group->clean_ops, promoted.changeset.ops) << "the promoted file, carried";

  // A fresh id matches neither a local group nor a listed request, so the lookup ends at the empty
  // record list.
  const base::Uuid unknown = base::Uuid::new_v4();
  EXPECT_EQ(error_text(backend.get_integration("main", unknown)),
            "integration " + unknown.short_form() + " not found in 'main'");
}

TEST_F(IntegrationsTest, RefreshGivesOneResultWithTheParentAndTheConvertedChangeRequests) {
  RemoteBackend& backend = serve_model();
  grow("main", 1);
  const auto cr =
      server_change_request("main", inherit_of("trunk", protocol::hash_bytes("t")), "a");
  // Saved before the refresh, because the choice has to be there when the server's change requests
  // are converted.
  ASSERT_TRUE(
      save_pending_choices(repo_->dir(), {{cr.request.id, {ResolutionChoice::OtherSide{}}}}));
  const Hash inherited = protocol::hash_bytes("inherited");
  script("refresh", {rs::Refreshed{protocol::hash_bytes("head"), {inherited}, {cr}}});

  base::Result<std::vector<store::InheritOutcome>> refreshed =
      backend.refresh(kAdaWithAgent, "main");

  ASSERT_TRUE(refreshed) << error_text(refreshed);
  ASSERT_EQ(refreshed->size(), 1u);
  const store::InheritOutcome& one = refreshed->front();
  EXPECT_EQ(one.workstream, "main");
  EXPECT_EQ(one.parent, "") << "main has no parent";
  EXPECT_EQ(one.inherited, std::vector{inherited});
  ASSERT_EQ(one.change_requests.size(), 1u);
  // The server sent this request open; the resolved state with OtherSide comes from the saved
  // choice.
  EXPECT_EQ(one.change_requests[0].cr.state,
            (protocol::ChangeRequestState{
                protocol::ChangeRequestState::Resolved{{ResolutionChoice::OtherSide{}}}}));
  EXPECT_EQ(one.behind, 0u);
  // Exactly one request goes out and it names only the workstream; the actor is not part of it.
  EXPECT_EQ(requests_of<rq::Refresh>(), std::vector{rq::Refresh{"main"}});

  // The count must grow, since an answer from the cache would send nothing.
  const std::size_t before = requests_seen();
  ASSERT_TRUE(backend.get_workstream("main"));
  EXPECT_GT(requests_seen(), before) << "the caches were forgotten";

  // A well-formed reply of the wrong kind must become an error. Only the start of the text is
  // compared, as the rest depends on the reply.
  script("refresh", {rs::ChangeRequests{}});
  EXPECT_EQ(error_text(backend.refresh(kAdaWithAgent, "main"))
                .rfind("unexpected reply from the Norle server: ", 0),
            0u);
}

}  // namespace
}  // namespace norle::server
