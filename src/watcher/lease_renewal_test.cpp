/*
 * Checks the arithmetic of the renewal interval and the outcome for each kind of reply: a renewal,
 * an error and an unrelated response. The replies are built by hand, so no server or connection is
 * involved.
 */
#include "norle/watcher/lease_renewal.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/wire/server_error.h"

namespace norle::watcher {
namespace {

using std::chrono::seconds;

TEST(LeaseRenewal, IntervalIsAThirdOfTheLeaseBetweenOneSecondAndTwoMinutes) {
  // The pairs sit around the edges: 2 and 3 on either side of the lower branch, 10 for rounding
  // down, 359 and 360 where the cap is reached (359 / 3 = 119), and the largest value for
  // overflow.
  const struct {
    std::uint64_t lease;
    seconds interval;
  } cases[] = {{0, seconds(1)},      {1, seconds(1)},           {2, seconds(1)},
               {3, seconds(1)},      {5, seconds(1)},           {9, seconds(3)},
               {10, seconds(3)},     {359, seconds(119)},       {360, seconds(120)},
               {1000, seconds(120)}, {UINT64_MAX, seconds(120)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lease);
    EXPECT_EQ(renewal_interval(c.lease), c.interval);
  }
}

// Wraps the counts as a successful reply; note the order, claims first and then the lease in
// seconds.
server::ReplyResult renewed(std::uint64_t count, std::uint64_t lease) {
  return protocol::NorleResponse{protocol::responses::Renewed{count, lease}};
}

TEST(LeaseRenewal, RenewedRepliesSetTheIntervalAndTellOnlyOfRenewedClaims) {
  EXPECT_EQ(renewal_outcome(renewed(2, 30), seconds(120)),
            (RenewalOutcome{seconds(10), Notice{false, "🔒 Renewed 2 claim(s) for 30s"}}));
  // With no claim renewed the lease still sets the interval, 9 / 3 = 3 s in place of 120 s, but
  // nothing is printed.
  EXPECT_EQ(renewal_outcome(renewed(0, 9), seconds(120)),
            (RenewalOutcome{seconds(3), std::nullopt}));
}

TEST(LeaseRenewal, FailuresAndOtherRepliesKeepTheInterval) {
  base::Error timeout = base::Error("timed out waiting for the Norle server at http://127.0.0.1:9")
                            .context("renewing");
  EXPECT_EQ(
      renewal_outcome(timeout, seconds(10)),
      (RenewalOutcome{seconds(10),
                      Notice{true,
                             "⚠️  Lease renewal failed (renewing: timed out waiting for the "
                             "Norle server at http://127.0.0.1:9); retrying"}}));
  // A server's text cannot reach the terminal raw.
  EXPECT_EQ(renewal_outcome(base::Error("bad\x1b[2J"), seconds(3)).notice,
            (Notice{true, "⚠️  Lease renewal failed (bad\\x1b[2J); retrying"}));

  // The interval passed in is 10 s, so a result of 1 s shows that it was replaced and not kept.
  RenewalOutcome other =
      renewal_outcome(protocol::NorleResponse{protocol::responses::Renewed{}}, seconds(10));
  EXPECT_EQ(other.interval, seconds(1));  // a Renewed reply with no lease is still one
  RenewalOutcome ok =
      renewal_outcome(protocol::NorleResponse{protocol::responses::Ok{}}, seconds(10));
  // Ok is a successful reply of another kind, so it keeps the 10 s and is still reported as an
  // error line.
  EXPECT_EQ(ok.interval, seconds(10));
  ASSERT_TRUE(ok.notice);
  EXPECT_TRUE(ok.notice->is_err);
  EXPECT_EQ(ok.notice->text, "⚠️  Unexpected lease renewal reply: Ok");
}

}  // namespace
}  // namespace norle::watcher
