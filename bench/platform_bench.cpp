// The directory watch's start-up on a checkout-sized tree and its latency
// from a save to the callback; the line copy's throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "bench_tree.h"
#include "norle/platform/inotify_watcher.h"
#include "norle/platform/line_pump.h"

namespace {

namespace fs = std::filesystem;
using norle::platform::DirChanges;

using norle::bench::Tree;

void BM_WatchStart10kFiles(benchmark::State& state) {
  // Static, so the tree is built on the first call and shared by later ones; the library may call
  // this function several times to settle the iteration count.
  static const Tree tree(500, 10000);
  for (auto _ : state) {
    // Each timed iteration covers the stop and the watcher's destruction as well as the start.
    auto watcher =
        norle::platform::start_inotify_watcher(tree.root(), [](norle::base::Result<DirChanges>) {});
    if (!watcher.ok()) {
      state.SkipWithError(watcher.error().to_string().c_str());
      return;
    }
    (*watcher)->stop();
  }
}
BENCHMARK(BM_WatchStart10kFiles)->Unit(benchmark::kMillisecond);

void BM_SaveToCallback(benchmark::State& state) {
  static const Tree tree(10, 100);
  // The callback holds references to these three, so they are declared before the watcher and
  // destroyed after it.
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t batches = 0;
  auto watcher =
      norle::platform::start_inotify_watcher(tree.root(), [&](norle::base::Result<DirChanges>) {
        std::lock_guard lock(mutex);
        ++batches;
        cv.notify_all();
      });
  if (!watcher.ok()) {
    state.SkipWithError(watcher.error().to_string().c_str());
    return;
  }
  const fs::path file = tree.root() / "d0" / "e0" / "saved.rs";
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    // The count is read before the save, so a callback that runs before the wait is not missed:
    // with `before` at 3 and `batches` already 4, the wait returns at once. The lock is dropped
    // during the save so that the callback can take it.
    const std::uint64_t before = batches;
    lock.unlock();
    const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || write(fd, "x", 1) != 1) std::abort();
    close(fd);
    lock.lock();
    cv.wait(lock, [&] { return batches > before; });
  }
  (*watcher)->stop();
}
BENCHMARK(BM_SaveToCallback)->Unit(benchmark::kMicrosecond);

void BM_PumpLines(benchmark::State& state) {
  std::string text;
  while (text.size() < (8 << 20))
    text += "   Compiling norle-watcher v0.6.0 (/work/main) caf\xC3\xA9\n";
  std::size_t lines = 0;
  for (auto _ : state) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
    // A pipe holds far less than the 8 MiB of text, so writing it all from this thread would block
    // before the reading began.
    std::thread writer([&, fd = fds[1]] {
      for (std::size_t at = 0; at < text.size();) {
        // A write may take only part of the rest, so `at` advances by what was taken.
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      // With the only write end closed, the reader meets the end of the file.
      close(fd);
    });
    norle::base::Status status =
        norle::platform::pump_lines(norle::platform::UniqueFd(fds[0]), [&](std::string_view line) {
          benchmark::DoNotOptimize(line.data());
          ++lines;
        });
    // Joined before the status is looked at, since destroying a joinable thread ends the process.
    writer.join();
    if (!status.ok()) state.SkipWithError(status.error().to_string().c_str());
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PumpLines)->Unit(benchmark::kMillisecond);

}  // namespace
