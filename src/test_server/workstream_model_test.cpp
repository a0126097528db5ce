/*
 * Checks the model's replies on heads, states, history pages, drafts and leases, along with what
 * it refuses or leaves unanswered. The tests seed a model, or build it up through requests, and
 * unwrap the replies with as(), which records a failure on another type. hash_of and change make
 * recognisable heads, so a history can be written as small numbers. The draft and lease tests rely
 * on the order of their calls, since one request sets up what the next one meets.
 */
#include "norle/test_server/workstream_model.h"

#include <gtest/gtest.h>

namespace norle::test_server {
namespace {

using protocol::Hash;
using protocol::NorleRequest;
using protocol::NorleResponse;
namespace rq = protocol::requests;
namespace rs = protocol::responses;

Hash hash_of(std::uint8_t byte) {
  Hash h;
  h.bytes.fill(byte);
  return h;
}

// `before` and `after` are the fill bytes of the two heads; a chain needs each `before` to equal
// the previous `after`.
protocol::NorledChange change(std::uint64_t seq, std::uint8_t before, std::uint8_t after) {
  protocol::NorledChange c;
  c.entry.seq = seq;
  c.entry.workstream = "main";
  c.entry.head_before = hash_of(before);
  c.entry.head_after = hash_of(after);
  return c;
}

// The reply as an R; a default R (and a failure) when it is another.
template <typename R>
R as(const std::optional<NorleResponse>& response) {
  const R* r = response ? std::get_if<R>(&response->v) : nullptr;
  EXPECT_NE(r, nullptr);
  return r != nullptr ? *r : R{};
}

TEST(WorkstreamModel, HeadStatesAndHistoryPages) {
  WorkstreamModel model;
  model.add_workstream("main", hash_of(0));
  model.add_change(change(1, 0, 1));
  model.add_change(change(2, 1, 2));
  model.add_change(change(3, 2, 3));
  protocol::WorkstreamState state;
  state.id = hash_of(3);
  model.add_state(state.id, state);

  EXPECT_EQ(as<rs::Head>(model.answer(NorleRequest{rq::GetHead{"main"}})),
            (rs::Head{"main", hash_of(3), 3}));
  EXPECT_EQ(as<rs::State>(model.answer(NorleRequest{rq::GetState{hash_of(3)}})).state, state);

  // Starting after head 1 with limit 1 gives the change with seq 2 alone. Seq 3 is left over, so
  // `more` is true, and the head is still the newest one, not the end of the page.
  const auto page =
      as<rs::Changes>(model.answer(NorleRequest{rq::ChangesSince{"main", hash_of(1), 1}}));
  // Stops the test here on an empty page, since the next line indexes the first change.
  ASSERT_EQ(page.changes.size(), 1u);
  EXPECT_EQ(page.changes[0].entry.seq, 2u);
  EXPECT_TRUE(page.more);
  EXPECT_EQ(page.head, hash_of(3));
  const auto all = as<rs::Changes>(
      model.answer(NorleRequest{rq::ChangesSince{"main", std::nullopt, std::nullopt}}));
  EXPECT_EQ(all.changes.size(), 3u);
  EXPECT_FALSE(all.more);

  struct Missing {
    NorleRequest request;
    const char* message;
  };
  // For unknown hashes just the end of the message is given, because the hash's hex text stands
  // before it.
  const std::vector<Missing> missing = {
      {NorleRequest{rq::GetHead{"other"}}, "workstream other not found"},
      {NorleRequest{rq::GetState{hash_of(9)}}, "not found"},
      {NorleRequest{rq::ChangesSince{"main", hash_of(9), std::nullopt}}, "not found"},
      {NorleRequest{rq::GetDraft{"other"}}, "workstream other not found"},
  };
  for (const Missing& m : missing) {
    const auto error = as<protocol::ServerError>(model.answer(m.request));
    EXPECT_EQ(error.code, protocol::ErrorCode::NotFound) << m.message;
    EXPECT_TRUE(error.message.ends_with(m.message)) << error.message;
  }
  // No value, rather than an error reply, marks a request the model does not handle, so that a
  // caller can answer it.
  EXPECT_FALSE(model.answer(NorleRequest{rq::Whoami{}}).has_value());
}

TEST(WorkstreamModel, DraftsMoveOnlyFromTheirCurrentRevisionUnlessForced) {
  WorkstreamModel model;
  model.add_workstream("main", hash_of(0));
  auto save = [&](std::string device, std::uint64_t base_rev, bool force) {
    rq::SaveDraft s;
    s.workstream = "main";
    s.device = std::move(device);
    s.base_rev = base_rev;
    s.force = force;
    return model.answer(NorleRequest{std::move(s)});
  };
  // Revisions run 0, 1, 2 as the laptop names the current one each time. The desktop then names 1
  // while 2 is current and is told that the laptop's draft stands.
  EXPECT_EQ(as<rs::DraftSaved>(save("laptop", 0, false)), (rs::DraftSaved{"main", 1}));
  EXPECT_EQ(as<rs::DraftSaved>(save("laptop", 1, false)).rev, 2u);
  const auto stale = as<rs::DraftStale>(save("desktop", 1, false));
  EXPECT_EQ(stale.rev, 2u);
  EXPECT_EQ(stale.device, "laptop");
  EXPECT_TRUE(stale.updated_at.has_value());
  // Forcing skips the comparison, but the count still goes on from the current 2 to 3, not from
  // the 0 that was passed.
  EXPECT_EQ(as<rs::DraftSaved>(save("desktop", 0, true)).rev, 3u);

  const auto carried = as<rs::CarriedDraft>(model.answer(NorleRequest{rq::GetDraft{"main"}}));
  EXPECT_EQ(carried.rev, 3u);
  ASSERT_TRUE(carried.draft.has_value());
  EXPECT_EQ(carried.draft->device, "desktop");
}

TEST(WorkstreamModel, ClaimsHoldLeasesThatRenewalsReset) {
  WorkstreamModel model;
  rq::Claim claim;
  claim.targets = {"src/a.rs", "src/b.rs"};
  claim.lease_secs = 60;
  EXPECT_EQ(as<rs::Claimed>(model.answer(NorleRequest{claim})),
            (rs::Claimed{{"src/a.rs", "src/b.rs"}, 60}));
  // Renewing without a length replaces the claimed 60 seconds with the default; the 2 is the
  // number of leases held.
  EXPECT_EQ(as<rs::Renewed>(model.answer(NorleRequest{rq::RenewLeases{std::nullopt}})),
            (rs::Renewed{2, WorkstreamModel::kDefaultLeaseSecs}));
  EXPECT_EQ(model.leases().at("src/a.rs"), WorkstreamModel::kDefaultLeaseSecs);
}

}  // namespace
}  // namespace norle::test_server
