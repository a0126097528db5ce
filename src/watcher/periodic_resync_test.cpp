/*
 * Checks the timer in two parts: first the period and the flags of a single tick for given
 * settings, with no thread involved, then the running thread, seen through the steps a
 * FollowDriver takes.
 */
#include "norle/watcher/periodic_resync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "follow_test_support.h"

namespace norle::watcher {
namespace {

using namespace std::chrono_literals;

const config::MirrorSettings kMirror{"main", std::nullopt};

TEST(PeriodicResyncTest, PeriodAndFlagsFollowTheSettings) {
  const struct {
    bool mirror;
    bool carry;
    std::chrono::seconds period;
    FollowFlags raised;
  } cases[] = {
      {false, true, 60s, {false, false, true}},
      {false, false, 60s, {}},
      {true, false, 600s, {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mirror " << c.mirror << ", carry " << c.carry);
    const SharedPtr shared =
        make_shared_state("/nowhere", c.carry, c.mirror ? std::optional(kMirror) : std::nullopt);
    EXPECT_EQ(resync_period(shared->settings()), c.period);
    // The tick asks for a carry in every case, but the flag comes up only where the carry setting
    // is on; with both settings off nothing is raised.
    resync_tick(*shared);
    EXPECT_EQ(shared->take_flags(), c.raised);
  }
}

TEST(PeriodicResyncTest, TicksRaiseCarryFromOnePeriodAfterTheStart) {
  StepLog log;
  const SharedPtr shared = make_shared_state("/nowhere", true);
  auto driver = FollowDriver::start(shared, log.step());
  // Taken before the timer starts, so the first step can be held to at least one full period:
  // starting must not tick at once.
  const auto started = std::chrono::steady_clock::now();
  constexpr auto kPeriod = 20ms;
  {
    auto periodic = PeriodicResync::start(shared, kPeriod);
    ASSERT_TRUE(log.wait_finished(2));
  }
  // The timer has already ended with its scope; the driver is dropped before the calls are read.
  driver.reset();
  const std::vector<StepLog::Call> calls = log.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_GE(calls[0].at - started, kPeriod);
  for (const StepLog::Call& call : calls) EXPECT_EQ(call.flags, (FollowFlags{false, false, true}));
}

}  // namespace
}  // namespace norle::watcher
