/*
 * Drives a real FollowDriver with logged steps in place of the follow step. Tests make requests on
 * the shared state, wait until the log counts a given number of finished steps, and then check the
 * flags, times and threads recorded. Promises hold a step open where a test needs requests or a
 * stop to arrive during it, and PeriodicResync supplies a stream of carry requests. Logs are
 * declared before the driver that writes to them, or the driver is reset before they go.
 */
#include "norle/watcher/follow_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "follow_test_support.h"
#include "norle/watcher/periodic_resync.h"

namespace norle::watcher {
namespace {

// Covers the three ways a step can fail: a returned error, a standard exception and a thrown value
// of another type. The fourth step succeeds, which shows that the thread survived them all.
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
    // Waits for each step before the next request; otherwise requests could merge into one step
    // and the count would fall short of four.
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
  // The first step reports through `entered` that it is running and then blocks until `release`,
  // so the requests in between surely arrive during it.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto driver = FollowDriver::start(shared, log.step([&](std::size_t index) -> base::Status {
    if (index == 0) {
      // Only in the first step, as setting a promise twice throws.
      entered.set_value();
      released.wait();
    }
    return {};
  }));

  shared->request_sync();
  entered.get_future().wait();
  // Four requests of three kinds arrive while the step is held. They must come out as a single
  // step with all three flags set, the repeated disk check counting once.
  shared->request_sync();
  shared->request_disk_check();
  shared->request_carry();
  shared->request_disk_check();
  release.set_value();
  ASSERT_TRUE(log.wait_finished(2));
  // A later request proves that nothing else was queued before it.
  shared->request_carry();
  ASSERT_TRUE(log.wait_finished(3));
  // Stops and joins the thread, so the calls read next are final.
  driver.reset();

  const std::vector<StepLog::Call> calls = log.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].flags, (FollowFlags{true, false, false}));
  EXPECT_EQ(calls[1].flags, (FollowFlags{true, true, true}));
  EXPECT_EQ(calls[2].flags, (FollowFlags{false, false, true}));
}

// A bare notify sets no flag, and the driver must not take that for nothing to do: deciding is
// left to the step.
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
  // Resetting the driver blocks until the step ends, so it needs its own thread: on this one, the
  // release below would never be reached. The test holds whether the release comes before or after
  // the reset begins.
  std::thread stopper([&] {
    driver.reset();
    // Read right after the reset returns. True here means that the destructor waited for the step
    // and did not abandon it.
    finished_when_stopped = finished.load();
  });
  release.set_value();
  stopper.join();
  EXPECT_TRUE(finished_when_stopped);
  EXPECT_EQ(log.calls().size(), 1u);
}

// The idle work's runs: how many steps had finished at each, when, and on
// which thread it ran.
class IdleLog {
 public:
  // The returned work keeps this object and `steps` by reference, so both must outlive the driver
  // that runs it.
  IdleWork work(std::chrono::milliseconds after, StepLog& steps) {
    return {after, [this, &steps] {
              {
                std::lock_guard lock(mutex_);
                runs_.push_back(steps.calls().size());
                times_.push_back(std::chrono::steady_clock::now());
                thread_ = std::this_thread::get_id();
              }
              cv_.notify_all();
            }};
  }
  // Gives false when fewer than n runs happened within kPatience, so a missing run fails the test
  // instead of hanging it.
  bool wait_runs(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return runs_.size() >= n; });
  }
  // Returns a copy made under the lock, since the driver's thread may add a run at the same time.
  std::vector<std::size_t> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<std::chrono::steady_clock::time_point> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::size_t> runs_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::thread::id thread_;
};

// A disk check makes the step work and a carry leaves it quiet. The idle work must not run before
// the first working step, must run once after each one, and must not run when the driver is
// stopped first.
TEST(FollowDriverTest, IdleWorkRunsOnceInEachQuietSpellAfterAStep) {
  using namespace std::chrono_literals;
  constexpr std::chrono::milliseconds kAfter = 20ms;
  StepLog log;    // disk checks, which work
  StepLog quiet;  // carries, which find nothing to do
  IdleLog idle;
  std::thread::id step_thread;
  const SharedPtr shared = make_shared_state("/nowhere", true);
  FollowStep worked = log.step([&](std::size_t) -> base::Status {
    step_thread = std::this_thread::get_id();
    return {};
  });
  FollowStep carry = quiet.step_with_effect([](const FollowFlags&) { return StepEffect::kQuiet; });
  FollowStep step = [&](const SharedPtr& s, const FollowFlags& flags) {
    return flags.disk ? worked(s, flags) : carry(s, flags);
  };
  // Runs quiet steps until two have begun at `due` or later: before the
  // second the driver looked whether idle work was due, past that time.
  const auto quiet_past = [&](std::chrono::steady_clock::time_point due) {
    // Lives only during this call, so carry requests stop when it returns.
    const auto ticks = PeriodicResync::start(shared, 5ms);
    int begun_past = 0;
    // Starts after the quiet steps already logged and waits for them one by one, counting those
    // that began late enough.
    for (std::size_t n = quiet.calls().size() + 1; begun_past < 2; ++n) {
      if (!quiet.wait_finished(n)) return false;
      if (quiet.calls().at(n - 1).at >= due) ++begun_past;
    }
    return true;
  };
  const auto started = std::chrono::steady_clock::now();
  auto driver = FollowDriver::start(shared, std::move(step), idle.work(kAfter, log));
  // No run may be due from the start, so the wait goes past the time at which one would have come.
  ASSERT_TRUE(quiet_past(started + kAfter));
  EXPECT_TRUE(idle.runs().empty());  // no step worked yet

  for (std::size_t n = 1; n <= 2; ++n) {
    shared->request_disk_check();
    ASSERT_TRUE(log.wait_finished(n));
    ASSERT_TRUE(idle.wait_runs(n));
    // Waits a full spell past the run just seen. Had the driver left the work due, a second run
    // would show in the final count.
    ASSERT_TRUE(quiet_past(idle.times().back() + kAfter));
  }
  driver.reset();
  // `log` holds only the working steps, so the counts 1 and 2 mean one run after each of them.
  EXPECT_EQ(idle.runs(), (std::vector<std::size_t>{1, 2}));
  // Work on the steps' own thread cannot overlap a step.
  EXPECT_EQ(idle.thread(), step_thread);

  // Stopping while it waits for the quiet spell to end: no idle work.
  IdleLog never;
  // The log goes on counting from its two earlier calls, which is why the wait below asks for
  // three. Ten minutes lies far beyond the test, so the driver is stopped while the work is still
  // due.
  driver = FollowDriver::start(shared, log.step(), never.work(10min, log));
  shared->request_disk_check();
  ASSERT_TRUE(log.wait_finished(3));
  driver.reset();
  EXPECT_TRUE(never.runs().empty());
}

// If a quiet step moved the due time, requests every 10 ms would keep a 300 ms spell from ever
// ending.
TEST(FollowDriverTest, QuietStepsDoNotPutTheIdleWorkOff) {
  using namespace std::chrono_literals;
  StepLog log;
  IdleLog idle;
  const SharedPtr shared = make_shared_state("/nowhere", true);
  // A carry alone finds nothing to do; a disk request works.
  FollowStep step = log.step_with_effect([](const FollowFlags& flags) {
    return flags.disk ? StepEffect::kWorked : StepEffect::kQuiet;
  });
  auto driver = FollowDriver::start(shared, std::move(step), idle.work(300ms, log));
  // Carry requests come far more often than the quiet spell lasts.
  auto ticks = PeriodicResync::start(shared, 10ms);

  shared->request_disk_check();
  ASSERT_TRUE(idle.wait_runs(1));
  // Quiet steps went on, and brought no second run.
  const std::size_t steps_at_run = idle.runs().at(0);
  // Forty more steps at one request per 10 ms take about 400 ms, longer than the spell, so a
  // repeated run would have shown up by now.
  ASSERT_TRUE(log.wait_finished(steps_at_run + 40));
  EXPECT_EQ(idle.runs().size(), 1u);

  // A step that works puts it due again.
  shared->request_disk_check();
  ASSERT_TRUE(idle.wait_runs(2));
  ticks.reset();
  driver.reset();

  const std::vector<std::size_t> runs = idle.runs();
  const std::vector<std::chrono::steady_clock::time_point> times = idle.times();
  ASSERT_EQ(runs.size(), 2u);
  const std::vector<StepLog::Call> calls = log.calls();
  // Each run came after quiet steps, a quiet spell after the last step
  // that worked began.
  for (std::size_t n = 0; n < runs.size(); ++n) {
    // The run's count is also one past the index of the last step before it. Walking back over
    // steps without the disk flag finds the last that worked: with 30 steps and the disk request
    // third, it stops at 3 and calls[2] is that step.
    std::size_t worked = runs[n];
    while (worked > 0 && !calls[worked - 1].flags.disk) --worked;
    // Guards the index worked - 1 used below.
    ASSERT_GT(worked, 0u);
    EXPECT_GT(runs[n], worked) << "no quiet step before run " << n;
    // Measured from the step's beginning, while the driver counts from its end, so the gap can
    // only be longer than the spell.
    EXPECT_GE(times[n] - calls[worked - 1].at, 300ms) << n;
  }
}

}  // namespace
}  // namespace norle::watcher
