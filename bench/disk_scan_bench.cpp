// The disk scan of checkouts of 5 000 and 50 000 files shaped from real
// sources (corpus_checkout.h), every file in the base state and last
// written a minute ago, beside `git status --porcelain` on the same tree
// (every file committed):
// - nothing_changed/<n>: load the disk index, scan against the base, save
//   (which writes nothing);
// - one_saved/<n>: the same after one file was saved anew, untimed: the
//   scan reads and reports it, and the index is written once without the
//   file's entry.
// Git runs as a child process inside the timed loop. The repetitions of
// all sides run interleaved in random order; a summary prints the medians
// and norle's over git's. Run from the repository root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corpus_checkout.h"
#include "git_command.h"
#include "interleaved_runs.h"
#include "median_reporter.h"
#include "norle/engine/state_build.h"
#include "norle/platform/run_child.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"

namespace {

namespace fs = std::filesystem;
using namespace norle;

constexpr int kRepetitions = 9;
constexpr int kIterations = 5;

using bench::git;

// A checkout of `files` files committed in git, with the state of those
// files, a disk index saved by a first scan, and one file that is saved
// anew on request.
class ScanCheckout {
 public:
  explicit ScanCheckout(std::size_t files) : files_(files) {
    engine::Contents contents;
    const std::time_t minute_ago = std::time(nullptr) - 60;
    const struct timespec times[2] = {{minute_ago, 0}, {minute_ago, 0}};
    for (std::size_t n = 0; n < files; ++n) {
      bench::CorpusSource file = bench::checkout_file(n);
      const fs::path path = root_ / file.key;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << file.bytes;
      utimensat(AT_FDCWD, path.c_str(), times, 0);
      contents.emplace(std::move(file.key), std::move(file.bytes));
    }
    if (!git(root_,
             "git init -q && echo .norle/ >> .git/info/exclude && git add -A && "
             "git commit -q -m files")) {
      std::abort();
    }
    const store::Repo repo(root_);
    const store::FsStore store(repo.objects_dir());
    base::Result<protocol::WorkstreamState> base = engine::state_from_files(contents, store);
    if (!base.ok()) std::abort();
    base_ = std::move(base).value();
    store::DiskIndex index = store::load_disk_index(repo);
    if (!store::scan_checkout(index, root_, base_, store).ok()) std::abort();
    if (!store::save_disk_index(index).ok()) std::abort();
    saved_ = bench::checkout_file(files / 2);
  }

  const fs::path& root() const { return root_; }
  std::size_t files() const { return files_; }

  void save() {
    std::ofstream(root_ / saved_.key, std::ios::binary | std::ios::trunc)
        << bench::with_comment(saved_.key, saved_.bytes, "saved " + std::to_string(++saves_));
  }

  // Load, scan, save; the number of files the scan hashed, or none when
  // it failed.
  std::optional<std::size_t> scan() const {
    const store::Repo repo(root_);
    const store::FsStore store(repo.objects_dir());
    store::DiskIndex index = store::load_disk_index(repo);
    base::Result<store::DiskScan> scan = store::scan_checkout(index, root_, base_, store);
    if (!scan.ok() || !store::save_disk_index(index).ok()) return std::nullopt;
    benchmark::DoNotOptimize(scan->changed);
    return scan->hashed;
  }

 private:
  std::size_t files_;
  bench::TempFolder top_{"disk-scan-bench"};
  fs::path root_ = top_.path() / "checkout";
  protocol::WorkstreamState base_ = protocol::WorkstreamState::from_files({});
  bench::CorpusSource saved_;
  int saves_ = 0;
};

ScanCheckout& scan_checkout(std::size_t files) {
  static std::map<std::size_t, std::unique_ptr<ScanCheckout>> made;
  std::unique_ptr<ScanCheckout>& checkout = made[files];
  if (!checkout) checkout = std::make_unique<ScanCheckout>(files);
  return *checkout;
}

void BM_ScanNorle(benchmark::State& state, std::size_t files, bool one_saved) {
  ScanCheckout& checkout = scan_checkout(files);
  std::size_t hashed = 0;
  for (auto _ : state) {
    if (one_saved) {
      state.PauseTiming();
      checkout.save();
      state.ResumeTiming();
    }
    const std::optional<std::size_t> scanned = checkout.scan();
    if (!scanned) {
      state.SkipWithError("scan failed");
      break;
    }
    hashed += *scanned;
  }
  state.counters["hashed"] =
      benchmark::Counter(static_cast<double>(hashed), benchmark::Counter::kAvgIterations);
  state.counters["files"] = static_cast<double>(files);
}

void BM_StatusGit(benchmark::State& state, std::size_t files, bool one_saved) {
  ScanCheckout& checkout = scan_checkout(files);
  for (auto _ : state) {
    if (one_saved) {
      state.PauseTiming();
      checkout.save();
      state.ResumeTiming();
    }
    if (!git(checkout.root(), "git status --porcelain")) {
      state.SkipWithError("git status failed");
      break;
    }
  }
  state.counters["files"] = static_cast<double>(files);
}

// The console report, then the medians side by side.
class SummaryReporter : public bench::MedianReporter {
 public:
  void PrintSummary(const std::vector<std::string>& measures) const {
    std::printf("\n%-24s %12s %12s %10s\n", "median", "norle ms", "git ms", "norle/git");
    for (const std::string& measure : measures) {
      const std::optional<double> norle = time(measure + "/norle");
      const std::optional<double> git = time(measure + "/git");
      if (!norle || !git) continue;
      std::printf("%-24s %12.2f %12.2f %9.2fx\n", measure.c_str(), *norle, *git, *norle / *git);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> measures;
  for (const std::size_t files : {5000, 50000}) {
    for (const bool one_saved : {false, true}) {
      const std::string measure =
          (one_saved ? "one_saved/" : "nothing_changed/") + std::to_string(files);
      measures.push_back(measure);
      const std::pair<const char*, std::function<void(benchmark::State&)>> sides[] = {
          {"/norle",
           [files, one_saved](benchmark::State& state) { BM_ScanNorle(state, files, one_saved); }},
          {"/git",
           [files, one_saved](benchmark::State& state) { BM_StatusGit(state, files, one_saved); }},
      };
      for (const auto& [side, run] : sides) {
        benchmark::RegisterBenchmark((measure + side).c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kIterations)
            ->UseRealTime()
            ->ReportAggregatesOnly(true);
      }
    }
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
