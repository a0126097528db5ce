// The follow tasks: what a watched checkout costs while nothing happens (CPU
// time and resident memory of the disk watch, the follow driver and the
// periodic re-sync on 10 000 files), and the notifier thread's per-path
// filter.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_tree.h"
#include "norle/watcher/disk_events.h"
#include "norle/watcher/follow_driver.h"
#include "norle/watcher/follow_watch.h"
#include "norle/watcher/periodic_resync.h"

namespace {

namespace fs = std::filesystem;
using namespace norle;

// A checkout of `files` files in 500 folders, with an ignore file and a
// ".norle" folder.
class Checkout : public norle::bench::Tree {
 public:
  explicit Checkout(int files) : Tree(500, files) {
    fs::create_directories(root() / ".norle" / "objects");
    std::ofstream(root() / ".norleignore") << "*.log\ngen/\n";
  }
};

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The resident set of this process in MB, from /proc/self/status.
double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// Argument: the idle time in seconds. Counters: the CPU time the whole
// process spent while idle, the resident set with everything running, and
// what starting the tasks added to it.
void BM_IdleFollowTasks10kFiles(benchmark::State& state) {
  static const Checkout checkout(10000);
  for (auto _ : state) {
    const double rss_before = resident_mb();
    auto shared = std::make_shared<watcher::WatcherShared>(
        checkout.root(), "bench", config::FollowSettings{std::nullopt, true});
    auto driver = watcher::FollowDriver::start(
        shared,
        [](const watcher::SharedPtr&, const watcher::FollowFlags&) { return base::Status(); });
    auto watch = watcher::start_following(shared);
    if (!watch.ok()) {
      state.SkipWithError(watch.error().to_string().c_str());
      return;
    }
    auto periodic = watcher::PeriodicResync::start(shared);
    const double cpu_before = process_cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    state.counters["idle_cpu_ms"] = process_cpu_ms() - cpu_before;
    state.counters["rss_mb"] = resident_mb();
    state.counters["tasks_rss_mb"] = resident_mb() - rss_before;
  }
}
BENCHMARK(BM_IdleFollowTasks10kFiles)
    ->Arg(30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_ChangeCounts(benchmark::State& state) {
  static const Checkout checkout(0);
  const watcher::WatchContext ctx =
      watcher::make_watch_context(checkout.root(), std::make_shared<watcher::WakeQueue>());
  const platform::ChangedPath paths[] = {
      {"src/engine/carry_ops.cpp", false},
      {"web/node_modules/react/index.js", false},
      {".norle/objects/ab/cdef0123", false},
      {"gen/parser/tables.rs", false},
  };
  std::size_t counted = 0;
  for (auto _ : state) {
    for (const platform::ChangedPath& path : paths) counted += watcher::change_counts(ctx, path);
  }
  benchmark::DoNotOptimize(counted);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_ChangeCounts);

}  // namespace
