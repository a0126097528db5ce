/*
 * Exercises the flags and the wake-up together: requests are made first, then the tests look at
 * what a wait does and what take_flags returns. The two are separate, so taking the flags does not
 * use up a pending wake-up, and waiting does not clear a flag.
 */
#include "norle/watcher/watcher_shared.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "norle/config/run_context.h"
#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

using namespace std::chrono_literals;

// Surroundings for WatcherShared::create: a private environment and a
// checkout whose config carries drafts.
class WatcherSharedTest : public ::testing::Test {
 protected:
  WatcherSharedTest() : tree_(config::RtEnv{{"NORLE_DEVICE", "laptop"}}) {
    tree_.write_checkout_config(R"({"follow": {"carry_draft": true}})");
  }

  // Each call reads the environment and the config anew, so a test can change them between calls.
  std::shared_ptr<WatcherShared> create() { return WatcherShared::create(tree_.checkout()); }

  test_support::Sandbox tree_;
};

// Whether a wait on `shared`'s wake-up returns within `timeout`; a wait
// that blocks is released afterwards.
bool wait_returns(WatcherShared& shared, std::chrono::milliseconds timeout) {
  // The future of std::async joins its thread when destroyed, so a wait still blocked at the
  // return would hang the test.
  std::future<void> waited = std::async(std::launch::async, [&shared] { shared.wake().wait(); });
  if (waited.wait_for(timeout) == std::future_status::ready) return true;
  // The blocked waiter uses up this notification, so none is left pending for a later wait.
  shared.wake().notify();
  waited.wait();
  return false;
}

TEST_F(WatcherSharedTest, IsBuiltFromTheCheckout) {
  std::shared_ptr<WatcherShared> shared = create();
  EXPECT_EQ(shared->root(), tree_.checkout());
  EXPECT_EQ(shared->device(), "laptop");
  EXPECT_TRUE(shared->carry_draft());
  EXPECT_EQ(shared->take_flags(), FollowFlags{});
  EXPECT_FALSE(wait_returns(*shared, 50ms));
  std::lock_guard lock(shared->last_warning().mutex);
  EXPECT_EQ(shared->last_warning().text, "");
}

TEST_F(WatcherSharedTest, RequestsMadeWhileNobodyWaitsLeaveOneWakeUpAndAllFlags) {
  std::shared_ptr<WatcherShared> shared = create();
  shared->request_sync();
  shared->request_disk_check();
  shared->request_carry();

  EXPECT_TRUE(wait_returns(*shared, 5000ms));
  // The wait before used up the single wake-up that three requests left.
  EXPECT_FALSE(wait_returns(*shared, 100ms));
  // The fourth flag, drafts, is not given here and stays false.
  EXPECT_EQ(shared->take_flags(), (FollowFlags{true, true, true}));
  EXPECT_EQ(shared->take_flags(), FollowFlags{});
}

TEST_F(WatcherSharedTest, ADraftsCheckRaisesItsOwnFlagBesideADiskCheck) {
  std::shared_ptr<WatcherShared> shared = create();
  shared->request_drafts_check();
  shared->request_drafts_check();
  EXPECT_EQ(shared->take_flags(), (FollowFlags{false, false, false, true}));
  // Both orders, since neither request may clear the other's flag.
  for (const bool drafts_first : {true, false}) {
    if (drafts_first) shared->request_drafts_check();
    shared->request_disk_check();
    if (!drafts_first) shared->request_drafts_check();
    EXPECT_EQ(shared->take_flags(), (FollowFlags{false, true, false, true}));
  }
  shared->request_disk_check();
  EXPECT_EQ(shared->take_flags(), (FollowFlags{false, true, false, false}));
}

TEST_F(WatcherSharedTest, WaiterFindsTheFlagOfARequestMadeBeforeItWaited) {
  std::shared_ptr<WatcherShared> shared = create();
  // Nobody waits yet: the notification has to be kept until the wait begins.
  shared->request_disk_check();
  std::future<FollowFlags> taken = std::async(std::launch::async, [&shared] {
    shared->wake().wait();
    return shared->take_flags();
  });
  ASSERT_EQ(taken.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(taken.get(), (FollowFlags{false, true, false}));
}

TEST_F(WatcherSharedTest, AgentSessionNeverCarries) {
  // Blanks around a name still make an agent, while a value that is empty or only blanks counts as
  // unset.
  const struct {
    const char* agent;
    bool carry;
  } cases[] = {{"bot", false}, {"  bot  ", false}, {"   ", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.agent));
    tree_.set_env("NORLE_AGENT", c.agent);
    std::shared_ptr<WatcherShared> shared = create();
    EXPECT_EQ(shared->carry_draft(), c.carry);
    shared->request_carry();
    EXPECT_EQ(shared->take_flags().carry, c.carry);
    // The wake-up outlasts the take above. Where none is expected the wait runs its full time,
    // hence the short timeout.
    EXPECT_EQ(wait_returns(*shared, c.carry ? 5000ms : 50ms), c.carry);
  }
}

}  // namespace
}  // namespace norle::watcher
