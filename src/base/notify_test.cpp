/*
 * Checks that a wake-up is kept until a wait takes it, that several coalesce into one, and that a
 * timed wait tells whether it got one. Blocking waits run on a second thread, and the status of
 * its future shows whether the wait has returned.
 */
#include "norle/base/notify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace norle::base {
namespace {

using namespace std::chrono_literals;

// Runs notify.wait() on another thread; the future is ready once it returned.
std::future<void> wait_async(Notify& notify) {
  // A future from std::async joins in its destructor, so a waiter left without a wake-up hangs the
  // test instead of just failing it.
  return std::async(std::launch::async, [&notify] { notify.wait(); });
}

TEST(NotifyTest, WakeUpGivenBeforeTheWaitIsKept) {
  Notify notify;
  notify.notify();
  std::future<void> waited = wait_async(notify);
  EXPECT_EQ(waited.wait_for(5s), std::future_status::ready);
}

TEST(NotifyTest, WakeUpsGivenWhileNobodyWaitsCoalesceIntoOne) {
  Notify notify;
  notify.notify();
  notify.notify();
  notify.notify();
  std::future<void> first = wait_async(notify);
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);

  std::future<void> second = wait_async(notify);
  // The first wait took the only stored flag, so this one must still be blocked.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
  notify.notify();
  EXPECT_EQ(second.wait_for(5s), std::future_status::ready);
}

TEST(NotifyTest, WakesAWaiterThatIsAlreadyBlocked) {
  Notify notify;
  std::future<void> waited = wait_async(notify);
  ASSERT_EQ(waited.wait_for(50ms), std::future_status::timeout);
  notify.notify();
  EXPECT_EQ(waited.wait_for(5s), std::future_status::ready);
}

TEST(NotifyTest, TimedWaitConsumesAWakeUpOrGivesUp) {
  Notify notify;
  EXPECT_FALSE(notify.wait_for(20ms));
  notify.notify();
  notify.notify();
  EXPECT_TRUE(notify.wait_for(0ms));
  EXPECT_FALSE(notify.wait_for(20ms));

  std::future<bool> waited =
      std::async(std::launch::async, [&notify] { return notify.wait_for(5min); });
  ASSERT_EQ(waited.wait_for(50ms), std::future_status::timeout);
  notify.notify();
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waited.get());
}

}  // namespace
}  // namespace norle::base
