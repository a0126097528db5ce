/*
 * Checks that parallel_for runs every piece exactly once, spreads pieces over threads within the
 * pool's limit, and still finishes calls made while the pool is busy.
 */
#include "norle/platform/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace norle::platform {
namespace {

TEST(WorkPool, RunsEveryPieceOnceOnSeveralThreads) {
  constexpr std::size_t kPieces = 2000;
  std::vector<std::atomic<int>> runs(kPieces);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  parallel_for(kPieces, [&](std::size_t i) {
    runs[i].fetch_add(1);
    // Long enough for the workers to take pieces too.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  for (std::size_t i = 0; i < kPieces; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  // The caller and at most pool_threads() - 1 workers can appear here.
  EXPECT_LE(threads.size(), pool_threads());
  if (pool_threads() > 1) {
    EXPECT_GT(threads.size(), 1u);
  }
  // With no pieces the work must not be called at all.
  parallel_for(0, [](std::size_t) { FAIL(); });
}

TEST(WorkPool, CallsWhileItIsBusyRunOnTheirOwnThread) {
  std::atomic<std::size_t> inner{0};
  std::atomic<std::size_t> outer{0};
  std::thread other;
  parallel_for(8, [&](std::size_t i) {
    if (i == 0) {
      // From another thread, while this call holds the pool.
      other = std::thread([&] { parallel_for(100, [&](std::size_t) { inner.fetch_add(1); }); });
    }
    // From inside a piece.
    parallel_for(10, [&](std::size_t) { outer.fetch_add(1); });
  });
  // Piece 0 assigned other, and the outer call returns only after all its pieces, so the thread is
  // there to join.
  other.join();
  EXPECT_EQ(inner.load(), 100u);
  // 8 outer pieces with 10 inner ones each.
  EXPECT_EQ(outer.load(), 80u);
}

}  // namespace
}  // namespace norle::platform
