// The follow tasks: what a watched checkout costs while nothing happens (CPU
// time and resident memory of the disk watch, the follow driver and the
// periodic re-sync on 10 000 files, also after a real follow step in a
// repository), and the notifier thread's per-path filter.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "bench_tree.h"
#include "norle/config/rt.h"
#include "norle/platform/heap.h"
#include "norle/store/local_backend.h"
#include "norle/store/recent_states.h"
#include "norle/store/repo.h"
#include "norle/watcher/disk_events.h"
#include "norle/watcher/follow_driver.h"
#include "norle/watcher/follow_step.h"
#include "norle/watcher/follow_watch.h"
#include "norle/watcher/periodic_resync.h"
#include "norle/workspace/workspace.h"
#include "process_status.h"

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

// The resident set of this process in MB, from /proc/self/status; with
// "RssAnon:" or "RssFile:" only its anonymous or file-backed part.
double resident_mb(std::string_view field = "VmRSS:") { return bench::status_mib(field); }

// The heap in use (allocated and not freed) in MB.
double heap_in_use_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024 * 1024);
}

// Starts the driver over `step`, the disk watch and the periodic re-sync,
// lets them idle for state.range(0) seconds and sets the counters
// idle_cpu_ms (the whole process's CPU time meanwhile), rss_mb (the
// resident set with everything running) and tasks_rss_mb (what starting
// the tasks added to it). False, with the benchmark skipped, when the watch
// cannot start.
bool idle_follow_tasks(benchmark::State& state, const watcher::SharedPtr& shared,
                       watcher::FollowStep step) {
  const double rss_before = resident_mb();
  auto driver = watcher::FollowDriver::start(shared, std::move(step));
  auto watch = watcher::start_following(shared);
  if (!watch.ok()) {
    state.SkipWithError(watch.error().to_string().c_str());
    return false;
  }
  auto periodic = watcher::PeriodicResync::start(shared);
  const double cpu_before = process_cpu_ms();
  std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
  state.counters["idle_cpu_ms"] = process_cpu_ms() - cpu_before;
  state.counters["rss_mb"] = resident_mb();
  state.counters["tasks_rss_mb"] = resident_mb() - rss_before;
  return true;
}

// Argument: the idle time in seconds; the counters of idle_follow_tasks,
// with a step that does nothing.
void BM_IdleFollowTasks10kFiles(benchmark::State& state) {
  static const Checkout checkout(10000);
  for (auto _ : state) {
    auto shared = std::make_shared<watcher::WatcherShared>(
        checkout.root(), "bench", config::FollowSettings{std::nullopt, true});
    if (!idle_follow_tasks(state, shared,
                           [](const watcher::SharedPtr&, const watcher::FollowFlags&) {
                             return base::Status();
                           })) {
      return;
    }
  }
}
BENCHMARK(BM_IdleFollowTasks10kFiles)
    ->Arg(30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The checkout made a local repository whose draft of "main" holds every
// file, seen by the session "bench". The repository is built in a child
// process, so that this one's memory holds only what the watcher needs.
class Repository {
 public:
  Repository()
      : ctx_(std::make_shared<config::RtContext>(
            "follow-bench",
            config::RtEnv{{"NORLE_USER", "bench"}, {"HOME", "/nonexistent-follow-bench-home"}})),
        guard_(config::rt_enter(ctx_)) {
    const pid_t child = fork();
    if (child == 0) _exit(build() ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::abort();
    }
  }

  const fs::path& root() const { return checkout_.root(); }

 private:
  bool build() const {
    const auto repo = std::make_shared<const store::Repo>(root());
    if (!repo->write_format_version().ok()) return false;
    const store::LocalBackend local(repo);
    if (!local.create_workstream({"bench", "bench", std::nullopt}, {"main", std::nullopt, {}}).ok())
      return false;
    base::Result<workspace::Workspace> ws = workspace::Workspace::open(root());
    if (!ws.ok() || !ws->acquire_locks().ok()) return false;
    return ws->add({}).ok();
  }

  Checkout checkout_{10000};
  config::RtContextPtr ctx_;
  config::RtGuard guard_;
};

// Argument: the idle time in seconds, past kStepCachesKept. With the heap
// set up as in the watcher, one edit and one follow step on the driver's
// thread (timed as step_ms), then the disk watch and the periodic re-sync
// start and the tasks idle: kept_rss_mb is the resident set a second later,
// with the step's caches held; at the end, once the driver has let go of
// them, idle_cpu_ms, rss_mb and its anonymous and file-backed parts
// (anon_rss_mb, file_rss_mb), the heap in use (heap_mb) and the decoded
// states kept (recent_states).
void BM_IdleAfterAFollowStep10kFiles(benchmark::State& state) {
  platform::keep_heap_small();
  static const Repository repository;
  int round = 0;
  for (auto _ : state) {
    auto shared = std::make_shared<watcher::WatcherShared>(
        repository.root(), "bench", config::FollowSettings{std::nullopt, true});
    std::ofstream(repository.root() / "d0" / "e0" / "f0.rs", std::ios::trunc)
        << "fn f() { " << ++round << "; }\n";
    std::promise<double> first_step_ms;
    auto driver = watcher::FollowDriver::start(
        shared,
        [&first_step_ms, timed = true](const watcher::SharedPtr& watched,
                                       const watcher::FollowFlags& flags) mutable {
          const auto start = std::chrono::steady_clock::now();
          base::Status done = watcher::follow_step(watched, flags);
          if (std::exchange(timed, false)) {
            first_step_ms.set_value(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
          }
          return done;
        },
        {watcher::kStepCachesKept, watcher::release_step_caches});
    shared->request_disk_check();
    state.counters["step_ms"] = first_step_ms.get_future().get();
    auto watch = watcher::start_following(shared);
    if (!watch.ok()) {
      state.SkipWithError(watch.error().to_string().c_str());
      return;
    }
    auto periodic = watcher::PeriodicResync::start(shared);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["kept_rss_mb"] = resident_mb();
    const double cpu_before = process_cpu_ms();
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    state.counters["idle_cpu_ms"] = process_cpu_ms() - cpu_before;
    state.counters["rss_mb"] = resident_mb();
    state.counters["anon_rss_mb"] = resident_mb("RssAnon:");
    state.counters["file_rss_mb"] = resident_mb("RssFile:");
    state.counters["heap_mb"] = heap_in_use_mb();
    state.counters["recent_states"] = static_cast<double>(store::RecentStates::global().size());
  }
}
BENCHMARK(BM_IdleAfterAFollowStep10kFiles)
    ->Arg(watcher::kStepCachesKept.count() + 5)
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
