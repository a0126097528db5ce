// The follow step's add part and a checkout's first add, beside git doing
// the same with the same files, on checkouts shaped from real sources
// (corpus_checkout.h):
// - step_draft: one saved file while the draft holds the checkout's 5 000
//   files: the follow step from the end of the debounce to the draft
//   written, against `git status --porcelain` (the files committed);
// - step_head: the same with the 5 000 files in the head, the draft empty;
// - step_draft_50000 and step_head_50000: the same two in a checkout of
//   50 000 files (and so draft_written_draft_50000 and
//   draft_written_head_50000 below);
// - draft_written_draft and draft_written_head: the same two steps timed
//   from their start to the draft file renamed into place (seen through
//   inotify), the rest of the step (the whole-state cache pack, the session
//   and disk records) left out;
// - wake_head and wake_head_50000: a wake-up with nothing changed, the
//   files in the head: the whole step against `git status --porcelain`;
// - add/<n>: the first add of every file of a fresh checkout of n files
//   (the repository made, the workspace opened and locked, the add),
//   against `git init && git add -A && git commit`. The process's caches
//   are emptied before each, as in a new watcher; "peak_growth_mib" is how
//   far the add raised the resident size (run add/50000 alone for a figure
//   not lowered by memory earlier cases left to the allocator).
// The steps count the bytes the process wrote per step ("written_mb",
// through write calls). Git runs as a child process inside the timed loop. Each side repeats
// kRepetitions times (unless --benchmark_repetitions says otherwise), the
// repetitions of all sides interleaved in random order; a summary prints the medians, norle's over
// git's, and the adds' time per file. Run from the repository root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "corpus_checkout.h"
#include "git_command.h"
#include "interleaved_runs.h"
#include "local_repository.h"
#include "median_reporter.h"
#include "norle/engine/state_build.h"
#include "norle/platform/run_child.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"
#include "norle/watcher/follow_step.h"
#include "process_status.h"

namespace {

namespace fs = std::filesystem;
using namespace norle;

constexpr int kRepetitions = 5;
constexpr std::size_t kStepFiles = 5000;
constexpr std::size_t kLargeStepFiles = 50000;
constexpr int kStepsPerRepetition = 4;

using bench::git;

constexpr const char* kGitAdd = "git init -q && git add -A && git commit -q -m files";

// Runs `work` with standard output going nowhere: the step prints what it
// added.
void quietly(const std::function<void()>& work) {
  std::cout.flush();
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(null, STDOUT_FILENO);
  close(null);
  work();
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

// A checkout of `files` files, committed in git and made a local
// repository: with every file in the draft, or in the head with the draft
// empty. One file is saved before each step with a new last line, so that
// each step finds one change and makes a new draft.
class StepCheckout {
 public:
  StepCheckout(bool in_head, std::size_t files) : files_(files) {
    bench::enter_bench_context();
    bench::write_checkout(root_, files_);
    if (!git(root_,
             "git init -q && echo .norle/ >> .git/info/exclude && git add -A && "
             "git commit -q -m files")) {
      std::abort();
    }
    const std::shared_ptr<const store::Repo> repo = bench::make_repository(root_);
    if (repo == nullptr || (in_head && !make_head(*repo)) || !bench::add_everything(root_))
      std::abort();
    saved_ = bench::checkout_file(files_ / 2);
    shared_ = std::make_shared<watcher::WatcherShared>(root_, "bench",
                                                       config::FollowSettings{std::nullopt, true});
  }

  const fs::path& root() const { return root_; }
  std::size_t files() const { return files_; }

  void save() {
    std::ofstream(root_ / saved_.key, std::ios::binary | std::ios::trunc)
        << bench::with_comment(saved_.key, saved_.bytes, "saved " + std::to_string(++saves_));
  }

  void step() const {
    quietly([this] {
      static_cast<void>(watcher::follow_step(shared_, watcher::FollowFlags{false, true, false}));
    });
  }

  // The draft file, once a step or an add wrote it.
  fs::path draft_file() const {
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(store::Repo(root_).dir() / "drafts")) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") return entry.path();
    }
    std::abort();
  }

 private:
  bool make_head(const store::Repo& repo) const {
    engine::Contents contents;
    for (std::size_t n = 0; n < files_; ++n) {
      bench::CorpusSource file = bench::checkout_file(n);
      contents.emplace(std::move(file.key), std::move(file.bytes));
    }
    base::Result<protocol::WorkstreamState> head =
        engine::state_from_files(contents, store::FsStore(repo.objects_dir()));
    if (!head.ok()) return false;
    const auto shared_head = std::make_shared<const protocol::WorkstreamState>(*std::move(head));
    if (!store::store_state(repo, shared_head).ok()) return false;
    base::Result<protocol::WorkstreamMeta> meta = store::find_workstream_meta(repo, "main");
    if (!meta.ok()) return false;
    meta->head = shared_head->id;
    return store::save_workstream_meta(repo, *meta).ok();
  }

  std::size_t files_;
  bench::TempFolder top_{"against-git-step"};
  fs::path root_ = top_.path() / "checkout";
  bench::CorpusSource saved_;
  int saves_ = 0;
  watcher::SharedPtr shared_;
};

StepCheckout& step_checkout(bool in_head, std::size_t files) {
  static std::map<std::pair<bool, std::size_t>, std::unique_ptr<StepCheckout>> made;
  std::unique_ptr<StepCheckout>& checkout = made[{in_head, files}];
  if (!checkout) checkout = std::make_unique<StepCheckout>(in_head, files);
  return *checkout;
}

// The bytes this process has handed to write calls so far.
double bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double bytes = 0;
  while (io >> key >> bytes) {
    if (key == "wchar:") return bytes;
  }
  return 0;
}

// The seconds from the call of `work` to `file` renamed into place, seen by
// a thread waiting on inotify; `work` runs to its end.
double seconds_to_rename(const fs::path& file, const std::function<void()>& work) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0 || inotify_add_watch(fd, file.parent_path().c_str(), IN_MOVED_TO) < 0) std::abort();
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> done{false};
  Clock::time_point renamed{};
  std::thread waiter([&] {
    alignas(inotify_event) char events[4096];
    while (!done) {
      pollfd polled{fd, POLLIN, 0};
      if (poll(&polled, 1, 10) <= 0) continue;
      const Clock::time_point now = Clock::now();
      const ssize_t n = read(fd, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->len != 0 && file.filename() == event->name) {
          renamed = now;
          return;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  });
  const Clock::time_point start = Clock::now();
  work();
  done = true;
  waiter.join();
  close(fd);
  if (renamed == Clock::time_point{}) return 0;
  return std::chrono::duration<double>(renamed - start).count();
}

void BM_StepNorle(benchmark::State& state, bool in_head, std::size_t files) {
  StepCheckout& checkout = step_checkout(in_head, files);
  checkout.save();
  checkout.step();  // the caches as a running watcher has them
  double written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    checkout.save();
    const double before = bytes_written();
    state.ResumeTiming();
    checkout.step();
    state.PauseTiming();
    written += bytes_written() - before;
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["written_mb"] = written / 1e6 / static_cast<double>(state.iterations());
}

// A wake-up that finds nothing changed: the whole step.
void BM_WakeNorle(benchmark::State& state, std::size_t files) {
  StepCheckout& checkout = step_checkout(true, files);
  checkout.save();
  checkout.step();
  checkout.step();
  for (auto _ : state) checkout.step();
  state.counters["files"] = static_cast<double>(files);
}

void BM_WakeGit(benchmark::State& state, std::size_t files) {
  StepCheckout& checkout = step_checkout(true, files);
  for (auto _ : state) {
    if (!git(checkout.root(), "git status --porcelain")) state.SkipWithError("git status failed");
  }
  state.counters["files"] = static_cast<double>(files);
}

void BM_DraftWrittenNorle(benchmark::State& state, bool in_head, std::size_t files) {
  StepCheckout& checkout = step_checkout(in_head, files);
  checkout.save();
  checkout.step();
  const fs::path draft = checkout.draft_file();
  for (auto _ : state) {
    checkout.save();
    const double seconds = seconds_to_rename(draft, [&checkout] { checkout.step(); });
    if (seconds == 0) state.SkipWithError("the step wrote no draft");
    state.SetIterationTime(seconds);
  }
  state.counters["files"] = static_cast<double>(files);
}

// git status timed by hand, as its norle side is.
void BM_StatusGitTimed(benchmark::State& state, bool in_head, std::size_t files) {
  StepCheckout& checkout = step_checkout(in_head, files);
  for (auto _ : state) {
    checkout.save();
    const auto start = std::chrono::steady_clock::now();
    if (!git(checkout.root(), "git status --porcelain")) state.SkipWithError("git status failed");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["files"] = static_cast<double>(files);
}

void BM_StepGit(benchmark::State& state, bool in_head, std::size_t files) {
  StepCheckout& checkout = step_checkout(in_head, files);
  for (auto _ : state) {
    state.PauseTiming();
    checkout.save();
    state.ResumeTiming();
    if (!git(checkout.root(), "git status --porcelain")) state.SkipWithError("git status failed");
  }
  state.counters["files"] = static_cast<double>(files);
}

// A fresh checkout of `files` files; each side removes what the other (or
// its own last round) left.
class FreshCheckout {
 public:
  explicit FreshCheckout(std::size_t files) : files_(files) {
    bench::enter_bench_context();
    bench::write_checkout(root_, files);
  }

  const fs::path& root() const { return root_; }
  std::size_t files() const { return files_; }

  void clear() const {
    fs::remove_all(root_ / ".norle");
    fs::remove_all(root_ / ".git");
  }

 private:
  std::size_t files_;
  bench::TempFolder top_{"against-git-add"};
  fs::path root_ = top_.path() / "checkout";
};

const FreshCheckout& fresh_checkout(std::size_t files) {
  static std::map<std::size_t, std::unique_ptr<FreshCheckout>> made;
  std::unique_ptr<FreshCheckout>& checkout = made[files];
  if (!checkout) checkout = std::make_unique<FreshCheckout>(files);
  return *checkout;
}

void BM_AddNorle(benchmark::State& state, std::size_t files) {
  const FreshCheckout& checkout = fresh_checkout(files);
  double peak_growth_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    checkout.clear();
    watcher::release_step_caches();
    bench::reset_peak_resident();
    const double resident_mib = bench::status_mib("VmRSS:");
    state.ResumeTiming();
    if (bench::make_repository(checkout.root()) == nullptr ||
        !bench::add_everything(checkout.root())) {
      state.SkipWithError("add failed");
    }
    peak_growth_mib = std::max(peak_growth_mib, bench::status_mib("VmHWM:") - resident_mib);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["peak_growth_mib"] = peak_growth_mib;
}

void BM_AddGit(benchmark::State& state, std::size_t files) {
  const FreshCheckout& checkout = fresh_checkout(files);
  for (auto _ : state) {
    state.PauseTiming();
    checkout.clear();
    state.ResumeTiming();
    if (!git(checkout.root(), kGitAdd)) state.SkipWithError("git add failed");
  }
  state.counters["files"] = static_cast<double>(files);
}

// The console report, then the medians side by side.
class SummaryReporter : public bench::MedianReporter {
 public:
  void PrintSummary(const std::vector<std::string>& measures) const {
    std::printf("\n%-20s %12s %12s %10s %14s\n", "median", "norle ms", "git ms", "norle/git",
                "norle us/file");
    for (const std::string& measure : measures) {
      const std::optional<double> norle = time(measure + "/norle");
      const std::optional<double> git = time(measure + "/git");
      if (!norle || !git) continue;
      const double per_file = *norle * 1e3 / counter(measure + "/norle", "files").value();
      std::printf("%-20s %12.1f %12.1f %9.2fx %14.1f\n", measure.c_str(), *norle, *git,
                  *norle / *git, per_file);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> measures;
  const auto both = [&measures](const std::string& measure, int iterations, auto norle,
                                auto with_git, bool manual_time = false) {
    measures.push_back(measure);
    for (auto& [side, run] :
         {std::pair{"/norle", std::function<void(benchmark::State&)>(norle)},
          std::pair{"/git", std::function<void(benchmark::State&)>(with_git)}}) {
      benchmark::internal::Benchmark* registered =
          benchmark::RegisterBenchmark((measure + side).c_str(), run)
              ->Unit(benchmark::kMillisecond)
              ->Iterations(iterations)
              ->ReportAggregatesOnly(true);
      if (manual_time) {
        registered->UseManualTime();
      } else {
        registered->UseRealTime();
      }
    }
  };
  for (const bool in_head : {false, true}) {
    for (const std::size_t files : {kStepFiles, kLargeStepFiles}) {
      const std::string size = files == kStepFiles ? "" : "_" + std::to_string(files);
      both((in_head ? "step_head" : "step_draft") + size, kStepsPerRepetition,
           [in_head, files](benchmark::State& state) { BM_StepNorle(state, in_head, files); },
           [in_head, files](benchmark::State& state) { BM_StepGit(state, in_head, files); });
      both((in_head ? "draft_written_head" : "draft_written_draft") + size, kStepsPerRepetition,
           [in_head, files](benchmark::State& state) {
             BM_DraftWrittenNorle(state, in_head, files);
           },
           [in_head, files](benchmark::State& state) { BM_StatusGitTimed(state, in_head, files); },
           true);
    }
  }
  for (const std::size_t files : {kStepFiles, kLargeStepFiles}) {
    const std::string size = files == kStepFiles ? "" : "_" + std::to_string(files);
    both(
        "wake_head" + size, kStepsPerRepetition,
        [files](benchmark::State& state) { BM_WakeNorle(state, files); },
        [files](benchmark::State& state) { BM_WakeGit(state, files); });
  }
  for (const std::size_t files : {1000, 5000, 10000, 50000}) {
    both(
        "add/" + std::to_string(files), 1,
        [files](benchmark::State& state) { BM_AddNorle(state, files); },
        [files](benchmark::State& state) { BM_AddGit(state, files); });
  }

  // Repeated unless the command line says otherwise.
  if (!bench::initialize_interleaved(argc, argv,
                                     {"--benchmark_repetitions=" + std::to_string(kRepetitions)}))
    return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary(measures);
  benchmark::Shutdown();
  return 0;
}
