// The directory watch's start-up on a checkout-sized tree and its latency
// from a save to the callback; the line copy's throughput.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "norle/platform/inotify_watcher.h"
#include "norle/platform/line_pump.h"

namespace {

namespace fs = std::filesystem;
using norle::platform::DirChanges;

// "<prefix><n>", built by appending (GCC 12 warns falsely on "d" + text).
std::string numbered(const char* prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

// A temporary tree of `folders` folders (two levels deep) holding `files`
// files in all, removed at exit.
class Tree {
 public:
  Tree(int folders, int files) {
    std::string pattern = (fs::temp_directory_path() / "platform-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    for (int i = 0; i < files; ++i) {
      const int folder = i % folders;
      const fs::path dir = root_ / numbered("d", folder / 20) / numbered("e", folder);
      if (i < folders) fs::create_directories(dir);
      std::ofstream(dir / (numbered("f", i) + ".rs")) << "fn f() {}\n";
    }
  }
  ~Tree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void BM_WatchStart10kFiles(benchmark::State& state) {
  static const Tree tree(500, 10000);
  for (auto _ : state) {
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
    std::thread writer([&, fd = fds[1]] {
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
    norle::base::Status status =
        norle::platform::pump_lines(norle::platform::UniqueFd(fds[0]), [&](std::string_view line) {
          benchmark::DoNotOptimize(line.data());
          ++lines;
        });
    writer.join();
    if (!status.ok()) state.SkipWithError(status.error().to_string().c_str());
  }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PumpLines)->Unit(benchmark::kMillisecond);

}  // namespace
