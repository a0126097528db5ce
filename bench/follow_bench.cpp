// The follow tasks: what a watched checkout costs while nothing happens (CPU
// time and resident memory of the disk watch, the follow driver and the
// periodic re-sync on 10 000 files, also after a real follow step in a
// local repository and, with the test server, in a server-mode checkout
// whose draft is carried), and the notifier thread's per-path filter.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench_tree.h"
#include "norle/config/run_context.h"
#include "norle/platform/heap.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/objects/recent_states.h"
#include "norle/store/objects/repo.h"
#include "norle/watcher/disk_events.h"
#include "norle/watcher/follow_driver.h"
#include "norle/watcher/follow_step.h"
#include "norle/watcher/follow_watch.h"
#include "norle/watcher/periodic_resync.h"
#include "norle/workspace/workspace.h"
#include "process_status.h"
#ifdef NORLE_BENCH_TEST_SERVER
#include "norle/engine/state_build.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_server/test_server.h"
#include "norle/test_server/workstream_model.h"
#endif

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

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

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
                           [](const watcher::SharedPtr&,
                              const watcher::FollowFlags&) -> base::Result<watcher::StepEffect> {
                             return watcher::StepEffect::kQuiet;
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

// Whether the forked `child` ran and exited with success; waits for it.
bool exited_well(pid_t child) {
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The checkout made a local repository whose draft of "main" holds every
// file, seen by the session "bench". The repository is built in a child
// process, so that this one's memory holds only what the watcher needs.
class Repository {
 public:
  Repository()
      : ctx_(std::make_shared<config::RtContext>(
            "follow-bench",
            config::RtEnv{{"NORLE_USER", "bench"}, {"HOME", "/nonexistent-follow-bench-home"}})) {
    const config::RtGuard guard = config::rt_enter(ctx_);
    const pid_t child = fork();
    if (child == 0) _exit(build() ? 0 : 1);
    if (!exited_well(child)) std::abort();
  }

  const fs::path& root() const { return checkout_.root(); }
  // The environment of the user working in it.
  const config::RtContextPtr& context() const { return ctx_; }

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
};

// With the heap set up as in the watcher and `context` entered, one edit in
// the checkout at `root`, the disk watch and the periodic re-sync started,
// then one follow step on the driver's thread (timed as step_ms), and the
// tasks idle for state.range(0) seconds: kept_rss_mb is the resident set a
// second after the step, with the step's caches held; at the end, once the
// driver has let go of them, idle_cpu_ms, rss_mb and its anonymous and
// file-backed parts (anon_rss_mb, file_rss_mb), the heap in use (heap_mb),
// the decoded states kept (recent_states), and the steps that ran while
// idling (later_steps) with their CPU time on the driver's thread
// (later_steps_cpu_ms, a part of idle_cpu_ms), of which those that only
// carried, as the periodic re-sync asks (carries, carries_cpu_ms). Resident
// sizes compare only between benchmarks run each in a fresh process.
void idle_after_a_step(benchmark::State& state, const fs::path& root,
                       const config::RtContextPtr& context) {
  const config::RtGuard guard = config::rt_enter(context);
  platform::keep_heap_small();
  static int round = 0;
  auto shared = std::make_shared<watcher::WatcherShared>(
      root, "bench", config::FollowSettings{std::nullopt, true});
  std::ofstream(root / "d0" / "e0" / "f0.rs", std::ios::trunc) << "fn f() { " << ++round << "; }\n";
  std::promise<double> first_step_ms;
  struct Steps {
    int count = 0;
    double cpu_ms = 0;
    void add(double ms) {
      ++count;
      cpu_ms += ms;
    }
  };
  struct {
    std::mutex mutex;
    Steps all;
    Steps carries;
  } later;
  auto driver = watcher::FollowDriver::start(
      shared,
      [&first_step_ms, &later, timed = true](const watcher::SharedPtr& watched,
                                             const watcher::FollowFlags& flags) mutable {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        base::Result<watcher::StepEffect> done = watcher::follow_step(watched, flags);
        if (std::exchange(timed, false)) {
          first_step_ms.set_value(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
        } else {
          const double cpu_ms = thread_cpu_ms() - cpu_start;
          std::lock_guard lock(later.mutex);
          later.all.add(cpu_ms);
          if (flags == watcher::FollowFlags{false, false, true}) later.carries.add(cpu_ms);
        }
        return done;
      },
      {watcher::kStepCachesKept, watcher::release_step_caches});
  // Started first, as in the watcher, so that a periodic tick comes within
  // the minute after the step.
  auto watch = watcher::start_following(shared);
  if (!watch.ok()) {
    state.SkipWithError(watch.error().to_string().c_str());
    return;
  }
  auto periodic = watcher::PeriodicResync::start(shared);
  shared->request_disk_check();
  state.counters["step_ms"] = first_step_ms.get_future().get();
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
  std::lock_guard lock(later.mutex);
  state.counters["later_steps"] = later.all.count;
  state.counters["later_steps_cpu_ms"] = later.all.cpu_ms;
  state.counters["carries"] = later.carries.count;
  state.counters["carries_cpu_ms"] = later.carries.cpu_ms;
}

// Argument: the idle time in seconds, past kStepCachesKept; the counters of
// idle_after_a_step in the local repository, whose draft holds every file.
void BM_IdleAfterAFollowStep10kFiles(benchmark::State& state) {
  static const Repository repository;
  for (auto _ : state) idle_after_a_step(state, repository.root(), repository.context());
}
BENCHMARK(BM_IdleAfterAFollowStep10kFiles)
    ->Arg(watcher::kStepCachesKept.count() + 5)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

#ifdef NORLE_BENCH_TEST_SERVER
// The checkout in server mode, its workstream "main" on the test server
// with every file in its head, and drafts carried. The server runs in a
// child process, which also stores the head's state in the checkout, as a
// sync would have; a second child settles the checkout with one follow step
// (the disk index written, the carried draft found in step). This process
// holds only what the watcher needs.
class ServedCheckout {
 public:
  ServedCheckout()
      : ctx_(std::make_shared<config::RtContext>(
            "follow-bench", config::RtEnv{{"NORLE_USER", "bench"},
                                          {"NORLE_TOKEN", "bench-token"},
                                          {"NORLE_REPO_ID", "bench"},
                                          {"HOME", "/nonexistent-follow-bench-home"}})) {
    const config::RtGuard guard = config::rt_enter(ctx_);
    const store::Repo repo(root());
    if (!repo.write_format_version().ok()) std::abort();
    std::ofstream(repo.dir() / "config.json") << R"({"mode": "server"})";
    serve();
    ctx_->set_env("NORLE_SERVER_URL", "http://127.0.0.1:" + std::to_string(port_));
    const pid_t child = fork();
    if (child == 0) {
      auto shared = std::make_shared<watcher::WatcherShared>(
          root(), "bench", config::FollowSettings{std::nullopt, true});
      _exit(watcher::follow_step(shared, {true, true, true}).ok() ? 0 : 1);
    }
    if (!exited_well(child)) std::abort();
  }
  ~ServedCheckout() {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }

  const fs::path& root() const { return checkout_.root(); }
  // The environment of the user working in it.
  const config::RtContextPtr& context() const { return ctx_; }

 private:
  // Forks the server; returns once it listens, its port known.
  void serve() {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    server_ = fork();
    if (server_ == 0) {
      ::close(ends[0]);
      const std::unique_ptr<test_server::TestServer> server = start_server();
      const std::uint16_t port = server ? server->port() : 0;
      (void)::write(ends[1], &port, sizeof port);
      ::close(ends[1]);
      if (server) server->wait_stopped(std::chrono::hours(1));
      _exit(0);
    }
    ::close(ends[1]);
    if (server_ < 0 || ::read(ends[0], &port_, sizeof port_) != sizeof port_ || port_ == 0)
      std::abort();
    ::close(ends[0]);
  }

  // In the server's process: the head of every file of the checkout, in the
  // checkout's store and on the model, and the server answering from it.
  std::unique_ptr<test_server::TestServer> start_server() const {
    engine::Contents contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
      const fs::path relative = entry.path().lexically_relative(root());
      if (*relative.begin() == ".norle" || !entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      contents.emplace(relative.generic_string(), std::string(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>()));
    }
    const store::Repo repo(root());
    base::Result<protocol::WorkstreamState> head =
        engine::state_from_files(contents, store::FsStore(repo.objects_dir()));
    if (!head.ok()) return nullptr;
    auto shared = std::make_shared<const protocol::WorkstreamState>(std::move(head).value());
    if (!store::store_state(repo, shared).ok()) return nullptr;
    auto model = std::make_shared<test_server::WorkstreamModel>();
    model->add_state(shared->id, *shared);
    model->add_workstream("main", shared->id);

    test_server::TestServerOptions options;
    options.features = {"carried_drafts"};
    options.idle_limit = std::chrono::hours(1);
    options.hard_limit = std::chrono::hours(1);
    options.fallback =
        [model, from_model = test_server::answer_from(model)](const test_server::ReceivedRequest& r)
        -> std::optional<std::vector<test_server::Outgoing>> {
      namespace rq = protocol::requests;
      namespace rs = protocol::responses;
      if (std::holds_alternative<rq::Whoami>(r.request.v)) {
        rs::Whoami who;
        who.user = "bench";
        who.repo = "bench";
        return std::vector{test_server::reply(protocol::NorleResponse{std::move(who)})};
      }
      if (std::holds_alternative<rq::ListSuggestions>(r.request.v))
        return std::vector{test_server::reply(protocol::NorleResponse{rs::Suggestions{}})};
      return from_model(r);
    };
    base::Result<std::unique_ptr<test_server::TestServer>> started =
        test_server::TestServer::start(std::move(options));
    return started.ok() ? std::move(started).value() : nullptr;
  }

  Checkout checkout_{10000};
  config::RtContextPtr ctx_;
  pid_t server_ = -1;
  std::uint16_t port_ = 0;
};

// Argument: the idle time in seconds, past kStepCachesKept; the counters of
// idle_after_a_step in the server-mode checkout, where the step saves the
// draft on the test server and the periodic re-sync carries it every
// minute.
void BM_IdleAfterAFollowStepDraftsCarried10kFiles(benchmark::State& state) {
  static const ServedCheckout checkout;
  for (auto _ : state) idle_after_a_step(state, checkout.root(), checkout.context());
}
BENCHMARK(BM_IdleAfterAFollowStepDraftsCarried10kFiles)
    ->Arg(watcher::kStepCachesKept.count() + 5)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
#endif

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
