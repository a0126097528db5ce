// Change requests through the test server: choices kept in
// pending_choices.json and shown by the next listing, a file that does not
// load kept as it is, and the waiting stitch records of held-back
// promotions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "change_request_records.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/change_request_texts.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "review_test_support.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::ChangeRequestState;
using protocol::ResolutionChoice;
using test_support::failure_text;
using test_support::inherit_of;
using test_support::promotion_of;
using test_support::read_text;
using test_support::server_change_request;
using test_support::write_text;

const store::Actor kAda{"ada", "main-session", std::nullopt};
// Shared by most requests below, so that several of them belong to one promotion.
const protocol::Hash kStitch = protocol::hash_bytes("promoted stitch");

ChangeRequestState resolved(ResolutionChoice choice) {
  return {ChangeRequestState::Resolved{std::move(choice)}};
}
const ChangeRequestState kOpen{ChangeRequestState::Open{}};

class ChangeRequestsTest : public test_support::ReviewTest {
 protected:
  // Counts the listing requests the test server received, which is how the tests tell a cached
  // answer from a fresh one.
  std::size_t lists_sent() const { return requests_of<rq::ListChangeRequests>().size(); }
};

// Follows one choice through its three traces: the pending file, the operation log and the next
// listing, then replaces it and reads it through a new backend.
TEST_F(ChangeRequestsTest, AChoiceIsKeptLoggedAndShownByTheNextListingWithoutARequest) {
  const auto cr = server_change_request("main", promotion_of("feature", kStitch), "parse");
  const std::string id = cr.request.id.to_string();
  serve_change_requests("main", {cr});
  RemoteBackend& backend = serve_reviews();

  auto chosen = backend.resolve_change_request(kAda, "main", cr.request.id,
                                               {ResolutionChoice::OtherSide{}}, std::nullopt);
  ASSERT_TRUE(chosen) << failure_text(chosen);
  EXPECT_EQ(chosen->cr.state, resolved({ResolutionChoice::OtherSide{}}));
  // The exact text is compared, so a change in indentation or in the name of a choice fails here.
  // Files already written depend on those names.
  EXPECT_EQ(read_text(pending_file()), "{\n  \"" + id + "\": \"other_side\"\n}");

  auto log = backend.read_oplog();
  ASSERT_TRUE(log) << failure_text(log);
  ASSERT_FALSE(log->empty());
  EXPECT_EQ(log->back().actor, "ada");
  // The log uses the store's short text, "other", where the pending file has "other_side".
  EXPECT_EQ(log->back().action,
            (protocol::oplog::Action{protocol::oplog::Action::ChangeRequestResolved{
                "main", cr.request.id, "other", std::nullopt}}));

  auto listed = backend.list_change_requests("main");
  ASSERT_TRUE(listed) << failure_text(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].cr.state, resolved({ResolutionChoice::OtherSide{}}));
  EXPECT_EQ((*listed)[0].group, store::integration_group_id("main", cr.origin));
  // The description shows the first 10 hex digits of the stitch's hash, not all of it.
  EXPECT_EQ((*listed)[0].opened_by,
            "promotion of stitch " + kStitch.to_hex().substr(0, 10) + " from 'feature'");
  EXPECT_EQ(lists_sent(), 1u) << "the listing asks the server once per backend object";
  EXPECT_TRUE(requests_of<rq::ResolveChangeRequest>().empty()) << "the server is not told yet";

  // A later choice replaces the first; a new backend still shows it.
  const protocol::Hash draft = protocol::hash_bytes("draft");
  ASSERT_TRUE(backend.resolve_change_request(kAda, "main", cr.request.id,
                                             {ResolutionChoice::Edited{"fn parse() {}"}}, draft));
  // An edited choice carries text, so it is stored as an object instead of a plain string. The
  // file still has one entry, as the id is the key.
  EXPECT_EQ(read_text(pending_file()),
            "{\n  \"" + id + "\": {\n    \"edited\": \"fn parse() {}\"\n  }\n}");
  // The new backend starts with an empty cache, so it sends the second listing request. The choice
  // can only come from the file, since the server still has the request open.
  auto relisted = reopen().list_change_requests("main");
  ASSERT_TRUE(relisted) << failure_text(relisted);
  EXPECT_EQ(relisted->at(0).cr.state, resolved({ResolutionChoice::Edited{"fn parse() {}"}}));
  EXPECT_EQ(lists_sent(), 2u);
}

// Clears two choices one after the other, so the file is seen with two entries, one entry and
// none.
TEST_F(ChangeRequestsTest, ClearingRemovesTheChoiceAndRewritesTheFileWithoutOne) {
  const auto first = server_change_request("main", promotion_of("feature", kStitch), "parse");
  const auto second = server_change_request("main", promotion_of("feature", kStitch), "emit");
  serve_change_requests("main", {first, second});
  RemoteBackend& backend = serve_reviews();
  for (const auto* cr : {&first, &second}) {
    ASSERT_TRUE(backend.resolve_change_request(kAda, "main", cr->request.id,
                                               {ResolutionChoice::ThisSide{}}, std::nullopt));
  }

  ASSERT_TRUE(backend.clear_change_request_choice(kAda, "main", first.request.id));
  // Only the first id is gone, which shows that the rest of the map survives a rewrite.
  EXPECT_EQ(read_text(pending_file()),
            "{\n  \"" + second.request.id.to_string() + "\": \"this_side\"\n}");
  auto listed = backend.list_change_requests("main");
  ASSERT_TRUE(listed) << failure_text(listed);
  EXPECT_EQ(listed->at(0).cr.state, kOpen);
  EXPECT_EQ(listed->at(1).cr.state, resolved({ResolutionChoice::ThisSide{}}));

  ASSERT_TRUE(backend.clear_change_request_choice(kAda, "main", second.request.id));
  EXPECT_EQ(read_text(pending_file()), "{}");
  // With the file gone, clearing starts from an empty map and creates the file again.
  std::filesystem::remove(pending_file());
  ASSERT_TRUE(backend.clear_change_request_choice(kAda, "main", second.request.id));
  EXPECT_EQ(read_text(pending_file()), "{}") << "written also when nothing was removed";
}

// Writing must fail on a file that does not load, because rewriting it from an empty map would
// lose the choices it holds. Reading for display has no such risk and carries on.
TEST_F(ChangeRequestsTest, APendingChoicesFileThatDoesNotLoadIsKeptAndItsErrorReported) {
  const auto cr = server_change_request("main", promotion_of("feature", kStitch), "parse");
  serve_change_requests("main", {cr});
  RemoteBackend& backend = serve_reviews();
  struct Case {
    const char* name;
    std::string text;
    // A fragment of the message is enough, as the rest may hold the parser's own wording.
    const char* error_part;
  };
  // The three cases fail at different depths: text that is not complete JSON, valid JSON whose key
  // is not an id, and a valid id whose value is no known choice.
  const Case cases[] = {
      {"torn JSON", "{\"" + cr.request.id.to_string() + "\": \"other_si", "parsing "},
      {"a key that is no id", R"({"not-an-id": "this_side"})", "key \"not-an-id\""},
      {"an unknown choice", "{\"" + cr.request.id.to_string() + "\": \"both\"}", "parsing "},
  };
  // No choice has been kept yet in this test, so the directory may not exist when the file is
  // written by hand.
  std::filesystem::create_directories(pending_file().parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(pending_file(), c.text);
    // The id is one the server lists, so the failure comes from the file and not from the lookup.
    auto chosen = backend.resolve_change_request(kAda, "main", cr.request.id,
                                                 {ResolutionChoice::ThisSide{}}, std::nullopt);
    ASSERT_FALSE(chosen);
    EXPECT_NE(failure_text(chosen).find(c.error_part), std::string::npos) << failure_text(chosen);
    EXPECT_NE(failure_text(chosen).find("pending_choices.json"), std::string::npos);
    // Clearing goes through the same update as resolving, so it is refused for the same reason.
    base::Status cleared = backend.clear_change_request_choice(kAda, "main", cr.request.id);
    EXPECT_FALSE(cleared);
    EXPECT_EQ(read_text(pending_file()), c.text) << "the choices not yet sent are kept";

    // Showing change requests still works: the file counts as empty.
    auto listed = backend.list_change_requests("main");
    ASSERT_TRUE(listed) << failure_text(listed);
    EXPECT_EQ(listed->at(0).cr.state, kOpen);
  }
  auto log = backend.read_oplog();
  ASSERT_TRUE(log);
  // The log append comes after the file update, so three refused choices leave no entry.
  EXPECT_TRUE(log->empty()) << "a choice not kept is not logged";
}

// Covers how an id is looked up: the local store first, then the server's list, then an error. The
// listing has the opposite order, with the server's records in front.
TEST_F(ChangeRequestsTest, LocalRecordsComeFirstAndUnknownIdsFail) {
  const auto server_cr = server_change_request("main", inherit_of("trunk", kStitch), "parse");
  serve_change_requests("main", {server_cr});
  RemoteBackend& backend = serve_reviews();
  // Saved straight into the repository and absent from the server's list, so only the local store
  // can resolve it.
  protocol::local::ChangeRequestRecord local{
      server_change_request("main", inherit_of("trunk", kStitch), "emit").request, "main",
      base::Uuid::new_v4(), base::Timestamp::from_unix(1700000100, 0), "a local integration"};
  ASSERT_TRUE(store::save_change_request_record(*repo_, local));

  auto chosen = backend.resolve_change_request(kAda, "main", local.cr.id,
                                               {ResolutionChoice::ThisSide{}}, std::nullopt);
  ASSERT_TRUE(chosen) << failure_text(chosen);
  EXPECT_EQ(chosen->cr.state, resolved({ResolutionChoice::ThisSide{}}));
  EXPECT_FALSE(std::filesystem::exists(pending_file())) << "a local choice stays local";
  // The local store answered, so the server's list was never needed.
  EXPECT_EQ(lists_sent(), 0u);

  auto listed = backend.list_change_requests("main");
  ASSERT_TRUE(listed) << failure_text(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->at(0).cr.id, server_cr.request.id) << "the server's first";
  EXPECT_EQ(listed->at(1).cr.id, local.cr.id);
  // The state comes from the stored record itself, as no pending file exists.
  EXPECT_EQ(listed->at(1).cr.state, resolved({ResolutionChoice::ThisSide{}}));

  const base::Uuid unknown = base::Uuid::new_v4();
  auto missing = backend.resolve_change_request(kAda, "main", unknown,
                                                {ResolutionChoice::ThisSide{}}, std::nullopt);
  EXPECT_EQ(failure_text(missing),
            "change request " + unknown.short_form() + " not found in 'main'");
  // A failed lookup must end before the pending file is touched, or a choice for an unknown id
  // would wait there.
  EXPECT_FALSE(std::filesystem::exists(pending_file()));
}

// Checks the folding by changeset, which requests are left out, and the order of the result, all
// from a single listing request.
TEST_F(ChangeRequestsTest, OpenChangeRequestsOfOnePromotionShowAsOneWaitingStitch) {
  const protocol::Hash other = protocol::hash_bytes("another promoted stitch");
  auto done = server_change_request("main", promotion_of("feature", kStitch), "done");
  // Resolved on the server, so it must not add to the count although it belongs to the same
  // promotion.
  done.request.state = resolved({ResolutionChoice::ThisSide{}});
  // Entries 0, 3 and 5 are the open requests for kStitch. They are kept apart by an inherited
  // request, a resolved one and another promotion, so folding has to work when they are not
  // neighbours. Only entry 0 is given "carol" as its author, which shows whose details are used.
  std::vector<protocol::ChangeRequestRecord> records = {
      server_change_request("main", promotion_of("feature", kStitch), "parse", "carol"),
      server_change_request("main", inherit_of("trunk", kStitch), "inherited"),
      done,
      server_change_request("main", promotion_of("feature", kStitch), "emit"),
      server_change_request("main", promotion_of("fix", other), "other"),
      server_change_request("main", promotion_of("feature", kStitch), "check"),
  };
  serve_change_requests("main", records);
  RemoteBackend& backend = serve_reviews();
  // Its time is far in the past, so coming last in the result shows that stitches are not sorted
  // by time.
  protocol::StitchRecord local{protocol::hash_bytes("local stitch"),
                               "main",
                               "ada",
                               base::Timestamp::from_unix(1600000000, 0),
                               {protocol::StitchLaneStatus::Norled{protocol::hash_bytes("n")}},
                               std::nullopt,
                               std::nullopt};
  ASSERT_TRUE(store::save_stitch_record(*repo_, local));

  auto stitches = backend.list_stitches("main");
  ASSERT_TRUE(stitches) << failure_text(stitches);
  // Two promotions with open requests and one local record. The inherited and the resolved request
  // add none.
  ASSERT_EQ(stitches->size(), 3u);
  // Every field but the count comes from records[0]. The count is 3, for entries 0, 3 and 5.
  const protocol::StitchRecord expected_first{
      kStitch,
      "main",
      "carol",
      records[0].created_at,
      {protocol::StitchLaneStatus::Waiting{"3 change request(s) to resolve"}},
      store::integration_group_id("main", records[0].origin),
      std::pair{std::string("feature"), kStitch}};
  EXPECT_EQ((*stitches)[0], expected_first);
  EXPECT_EQ((*stitches)[1].changeset, other);
  EXPECT_EQ((*stitches)[1].status, (protocol::StitchLaneStatus{protocol::StitchLaneStatus::Waiting{
                                       "1 change request(s) to resolve"}}));
  EXPECT_EQ((*stitches)[2], local) << "the local records come after the server's";

  auto group =
      backend.group_change_requests("main", store::integration_group_id("main", records[0].origin));
  ASSERT_TRUE(group) << failure_text(group);
  // Entry 2 has the same origin, and so the same group, but is left out because it is resolved.
  EXPECT_EQ(*group,
            (std::vector{records[0].request.id, records[3].request.id, records[5].request.id}))
      << "open ones only, in the server's order";
  // Listing the stitches and looking up the group both read the same cached list.
  EXPECT_EQ(lists_sent(), 1u);
}

TEST_F(ChangeRequestsTest, AnUnexpectedReplyToTheListingIsAnErrorAndNotCached) {
  // Only one wrong reply is queued, so the second listing gets a normal answer.
  queue_reply("list_change_requests", {rs::Suggestions{}});
  RemoteBackend& backend = serve_reviews();
  auto listed = backend.list_change_requests("main");
  // A search from the end that may start only at position 0 finds the text just when the message
  // begins with it.
  EXPECT_EQ(failure_text(listed).rfind("unexpected reply from the Norle server: ", 0), 0u)
      << failure_text(listed);
  auto again = backend.list_change_requests("main");
  ASSERT_TRUE(again) << failure_text(again);
  // Two requests show that the failed reply was not stored. A cached failure would have left the
  // count at 1.
  EXPECT_EQ(lists_sent(), 2u);
}

// One case for each branch of group_origin_of, with a second for Inherit because its changeset may
// be absent.
TEST(GroupOriginOf, EachServerOriginHasItsGroupOrigin) {
  using protocol::GroupOrigin;
  const base::Uuid point = base::Uuid::new_v4();
  // Pairs a server origin with the group origin it must become. An absent changeset is expected as
  // a default Hash, and of a resolution point's two ids only the first is carried over.
  const struct {
    protocol::ChangeRequestOrigin origin;
    GroupOrigin expected;
  } cases[] = {
      {inherit_of("trunk", kStitch), {GroupOrigin::Inherit{"trunk", kStitch}}},
      {{protocol::ChangeRequestOrigin::Inherit{"trunk", std::nullopt}},
       {GroupOrigin::Inherit{"trunk", protocol::Hash{}}}},
      {promotion_of("feature", kStitch), {GroupOrigin::Promote{"feature", kStitch}}},
      {{protocol::ChangeRequestOrigin::Revert{kStitch}}, {GroupOrigin::Revert{kStitch}}},
      {{protocol::ChangeRequestOrigin::ResolutionPoint{point, base::Uuid::new_v4()}},
       {GroupOrigin::ResolutionPoint{point}}},
      {{protocol::ChangeRequestOrigin::Unknown{}}, {GroupOrigin::Unknown{}}},
  };
  for (const auto& c : cases) EXPECT_EQ(group_origin_of(c.origin), c.expected);
}

}  // namespace
}  // namespace norle::server
