#include "norle/watcher/follow_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "follow_test_support.h"

namespace norle::watcher {
namespace {

TEST(FollowDriverTest, FailuresArePrintedOnceEachAndLaterRequestsAreServed) {
  StepLog log;
  const SharedPtr shared = make_shared_state("/nowhere", true);
  ::testing::internal::CaptureStderr();
  {
    auto driver = FollowDriver::start(shared, log.step([](std::size_t index) -> base::Status {
      if (index == 0) return base::Error("busy").context("taking the session lock");
      if (index == 1) throw std::runtime_error("broken invariant");
      if (index == 2) throw 42;
      return {};
    }));
    for (std::size_t n = 1; n <= 4; ++n) {
      shared->request_disk_check();
      ASSERT_TRUE(log.wait_finished(n)) << n;
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "⚠️  the follow step failed: taking the session lock: busy\n"
            "⚠️  the follow step failed: broken invariant\n"
            "⚠️  the follow step failed: an unknown exception\n");
  ASSERT_EQ(log.calls().size(), 4u);
  for (const StepLog::Call& call : log.calls())
    EXPECT_EQ(call.flags, (FollowFlags{false, true, false}));
}

TEST(FollowDriverTest, RequestsDuringAStepAreServedByExactlyOneFurtherStep) {
  StepLog log;
  const SharedPtr shared = make_shared_state("/nowhere", true);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto driver = FollowDriver::start(shared, log.step([&](std::size_t index) -> base::Status {
    if (index == 0) {
      entered.set_value();
      released.wait();
    }
    return {};
  }));

  shared->request_sync();
  entered.get_future().wait();
  shared->request_sync();
  shared->request_disk_check();
  shared->request_carry();
  shared->request_disk_check();
  release.set_value();
  ASSERT_TRUE(log.wait_finished(2));
  // A later request proves that nothing else was queued before it.
  shared->request_carry();
  ASSERT_TRUE(log.wait_finished(3));
  driver.reset();

  const std::vector<StepLog::Call> calls = log.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].flags, (FollowFlags{true, false, false}));
  EXPECT_EQ(calls[1].flags, (FollowFlags{true, true, true}));
  EXPECT_EQ(calls[2].flags, (FollowFlags{false, false, true}));
}

TEST(FollowDriverTest, AWakeUpWithoutFlagsRunsAStepWithNone) {
  StepLog log;
  const SharedPtr shared = make_shared_state("/nowhere", false);
  auto driver = FollowDriver::start(shared, log.step());
  shared->wake().notify();
  ASSERT_TRUE(log.wait_finished(1));
  EXPECT_EQ(log.calls().at(0).flags, FollowFlags{});
}

TEST(FollowDriverTest, StoppingWaitsForTheRunningStep) {
  StepLog log;
  const SharedPtr shared = make_shared_state("/nowhere", true);
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto driver = FollowDriver::start(shared, log.step([&](std::size_t) -> base::Status {
    entered.set_value();
    released.wait();
    finished = true;
    return {};
  }));
  shared->request_disk_check();
  entered.get_future().wait();

  std::atomic<bool> finished_when_stopped{false};
  std::thread stopper([&] {
    driver.reset();
    finished_when_stopped = finished.load();
  });
  release.set_value();
  stopper.join();
  EXPECT_TRUE(finished_when_stopped);
  EXPECT_EQ(log.calls().size(), 1u);
}

}  // namespace
}  // namespace norle::watcher
