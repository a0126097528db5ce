// Promotion through the test server: each promoted stitch's outcome, the
// change requests counted for it, and the caches forgotten afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/store/local/actor.h"
#include "review_test_support.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::StitchOutcome;
using store::PromotedItem;
using test_support::failure_text;
using test_support::inherit_of;
using test_support::promotion_of;
using test_support::server_change_request;

const store::Actor kAdaMain{"ada", "main-session", std::nullopt};

// The head is derived from the changeset's own hash, so different changesets give different heads
// without the tests having to name them.
StitchOutcome norled(const Hash& changeset, bool duplicate = false) {
  StitchOutcome::Norled out;
  out.head = protocol::hash_bytes("head after " + changeset.to_hex());
  out.changeset = changeset;
  out.duplicate = duplicate;
  return {std::move(out)};
}
// Only the reason matters to these tests; the other fields stay empty.
StitchOutcome rejected(std::string reason) {
  return {StitchOutcome::Rejected{std::move(reason), {}, std::nullopt}};
}
StitchOutcome suggested() { return {StitchOutcome::Suggested{protocol::hash_bytes("h"), {}}}; }

class PromotionTest : public test_support::ReviewTest {};

// Sends six stitches in one promotion, chosen so that each pairing of outcome and opened change
// requests that changes the result appears once.
TEST_F(PromotionTest, EachStitchGetsItsOutcomeWithTheChangeRequestsOfItsOwnPromotion) {
  const Hash a = protocol::hash_bytes("a"), b = protocol::hash_bytes("b"),
             c = protocol::hash_bytes("c"), d = protocol::hash_bytes("d"),
             e = protocol::hash_bytes("e"), f = protocol::hash_bytes("f");
  // Differs from the stitch's own hash, so the test can tell whether the report carries the
  // resulting changeset or the source.
  const Hash norled_as = protocol::hash_bytes("norled on main");
  const auto for_b = server_change_request("main", promotion_of("feature", b), "parse");
  const auto for_c = server_change_request("main", promotion_of("feature", c), "emit");
  const auto for_d = server_change_request("main", promotion_of("feature", d), "check");
  const auto for_e = server_change_request("main", promotion_of("feature", e), "lex");
  // Names stitch a, but as an inheritance and not a promotion, so it must not make a's item a
  // waiting one.
  const auto inherited = server_change_request("main", inherit_of("feature", a), "other");
  rs::Promote reply;
  reply.promoted = {
      {a, norled(norled_as)},               // norled, only a change request of another kind
      {b, suggested()},                     // routed as suggestions, whatever it opened
      {c, rejected("touches newer work")},  // rejected but opened change requests
      {d, norled(d, true)},                 // a duplicate, though it opened one
      {e, norled(e)},                       // norled and opened one
      {f, rejected("nothing to promote")},
  };
  // The inherited one sits in the middle of the list, so the matching has to go by origin and not
  // by position.
  reply.change_requests = {for_b, for_c, inherited, for_d, for_e};
  queue_reply("promote", {std::move(reply)});
  RemoteBackend& backend = serve_reviews();
  // Fills the cache with a first list request, so that the count at the end can show whether it
  // was forgotten.
  ASSERT_TRUE(backend.read_cached_change_requests("main"));

  auto report = backend.promote(kAdaMain, "feature", {a, b, c, d, e, f}, "main");
  ASSERT_TRUE(report) << failure_text(report);
  EXPECT_TRUE(report->inherited.empty());
  ASSERT_EQ(report->items.size(), 6u);
  // Holds the changeset made on the target, not the hash of a itself.
  EXPECT_EQ(std::get<PromotedItem::Norled>(report->items[0].v).changeset, norled_as);
  // Change request for_b exists for this stitch, yet the suggestion outcome decides the item.
  EXPECT_EQ(std::get<PromotedItem::Rejected>(report->items[1].v).reason,
            "routed to the target's owners as suggestions");
  const auto& waiting = std::get<PromotedItem::Waiting>(report->items[2].v);
  EXPECT_EQ(waiting.stitch, c);
  // Four promotion requests came back in the same reply, but just the one opened by c belongs
  // here.
  ASSERT_EQ(waiting.change_requests.size(), 1u);
  EXPECT_EQ(waiting.change_requests[0].cr.id, for_c.request.id);
  // The duplicate flag wins over change request for_d.
  EXPECT_EQ(std::get<PromotedItem::AlreadyPresent>(report->items[3].v).stitch, d);
  // The server called this stitch norled, but its open change request for_e makes it waiting.
  ASSERT_EQ(std::get<PromotedItem::Waiting>(report->items[4].v).change_requests.size(), 1u);
  EXPECT_EQ(std::get<PromotedItem::Rejected>(report->items[5].v).reason, "nothing to promote");

  const auto sent = requests_of<rq::Promote>();
  // One request carries all six stitches, in the order given.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (rq::Promote{"feature", "main", {a, b, c, d, e, f}, true}));
  ASSERT_TRUE(backend.read_cached_change_requests("main"));
  // One list request came from the read before the promotion and one from the read after it; a
  // cache still in place would have left the count at 1.
  EXPECT_EQ(requests_of<rq::ListChangeRequests>().size(), 2u) << "the caches were forgotten";
}

// Uses the number of list requests as a gauge for the cache: 1 after the first read, 2 after the
// empty promotion, and still 2 after the unexpected reply.
TEST_F(PromotionTest, AnEmptyReplyForgetsTheCachesAndAnUnexpectedOneKeepsThem) {
  queue_reply("promote", {rs::Promote{}});
  // A valid response of the wrong type, which promote must refuse.
  queue_reply("promote", {rs::ChangeRequests{}});
  RemoteBackend& backend = serve_reviews();
  ASSERT_TRUE(backend.read_cached_change_requests("main"));

  // Even a promotion that lists no stitches and reports none counts as an answer, so it clears the
  // caches.
  auto empty = backend.promote(kAdaMain, "feature", {}, "main");
  ASSERT_TRUE(empty) << failure_text(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_TRUE(empty->inherited.empty());
  // Asks the server again and fills the cache anew, which the last part of the test relies on.
  ASSERT_TRUE(backend.read_cached_change_requests("main"));
  EXPECT_EQ(requests_of<rq::ListChangeRequests>().size(), 2u);

  auto unexpected = backend.promote(kAdaMain, "feature", {}, "main");
  // Only the start is compared, as the rest of the message describes the reply.
  EXPECT_EQ(failure_text(unexpected).rfind("unexpected reply from the Norle server: ", 0), 0u)
      << failure_text(unexpected);
  ASSERT_TRUE(backend.read_cached_change_requests("main"));
  EXPECT_EQ(requests_of<rq::ListChangeRequests>().size(), 2u) << "nothing was forgotten";
  // Two calls made two requests, so the unexpected reply did not cause another attempt.
  EXPECT_EQ(requests_of<rq::Promote>().size(), 2u) << "neither was sent again";
}

}  // namespace
}  // namespace norle::server
