// The no-change scan of a 10 000-file checkout (load the disk index, scan
// against the base state, save, which writes nothing), beside
// `git status --porcelain` on the same tree. The two run interleaved, in
// repetitions, and the summary compares their medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "interleaved_runs.h"
#include "norle/engine/state_build.h"
#include "norle/platform/run_child.h"
#include "norle/store/disk_index.h"
#include "norle/store/fs_store.h"
#include "norle/store/repo.h"

namespace {

namespace fs = std::filesystem;
using norle::engine::Contents;

constexpr int kFiles = 10000;
constexpr int kFilesPerFolder = 100;

std::string file_text(int n) {
  std::string text;
  for (int f = 0; f < 8; ++f) {
    text += "fn f" + std::to_string(f) + "(x: u64) -> u64 {\n    x.wrapping_mul(" +
            std::to_string(n * 31 + f) + ")\n}\n\n";
  }
  return text;
}

// Runs git with `args`, its output captured and dropped; whether it succeeded.
bool run_git(std::vector<std::string> args) {
  auto run = norle::platform::run_capture({"git", std::move(args), {}, {}});
  return run.ok() && run->status.success();
}

// A checkout of kFiles small Rust files in folders of kFilesPerFolder, all
// last written a minute ago, committed to git, with a saved disk index and
// the state it was scanned against. Removed at exit.
struct Checkout {
  fs::path root;
  norle::protocol::WorkstreamState base;

  Checkout() {
    std::string pattern = (fs::temp_directory_path() / "disk-scan-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    Contents contents;
    for (int n = 0; n < kFiles; ++n) {
      const std::string key = "src/module_" + std::to_string(n / kFilesPerFolder) + "/file_" +
                              std::to_string(n) + ".rs";
      fs::create_directories((root / key).parent_path());
      std::string text = file_text(n);
      std::ofstream(root / key, std::ios::binary) << text;
      contents.emplace(key, std::move(text));
    }
    const struct timespec minute_ago[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    for (const auto& [key, text] : contents)
      utimensat(AT_FDCWD, (root / key).c_str(), minute_ago, 0);

    const std::string dir = root.string();
    const std::vector<std::vector<std::string>> git_setup = {
        {"-C", dir, "init", "-q"},
        {"-C", dir, "add", "-A"},
        {"-C", dir, "-c", "user.name=bench", "-c", "user.email=bench@example.com", "commit", "-qm",
         "files"},
    };
    for (const auto& args : git_setup) {
      if (!run_git(args)) std::abort();
    }
    std::ofstream(root / ".git/info/exclude", std::ios::app) << ".norle/\n";

    const norle::store::Repo repo = norle::store::Repo::open(root);
    const norle::store::FsStore store(repo.objects_dir());
    base = std::move(*norle::engine::state_from_files(contents, store));
    norle::store::DiskIndex index = norle::store::load_disk_index(repo);
    if (!norle::store::scan_checkout(index, root, base, store).ok()) std::abort();
    if (!norle::store::save_disk_index(index).ok()) std::abort();
  }
  ~Checkout() { fs::remove_all(root); }
};

Checkout& checkout() {
  static Checkout instance;
  return instance;
}

void BM_NorleNoChangeScan(benchmark::State& state) {
  const Checkout& c = checkout();
  const norle::store::Repo repo = norle::store::Repo::open(c.root);
  const norle::store::FsStore store(repo.objects_dir());
  std::size_t hashed = 0;
  for (auto _ : state) {
    norle::store::DiskIndex index = norle::store::load_disk_index(repo);
    auto scan = norle::store::scan_checkout(index, c.root, c.base, store);
    if (!scan.ok() || !norle::store::save_disk_index(index).ok()) {
      state.SkipWithError("scan failed");
      break;
    }
    hashed += scan->hashed;
    benchmark::DoNotOptimize(scan->changed);
  }
  state.counters["hashed"] = static_cast<double>(hashed);
  state.counters["files"] = kFiles;
}

void BM_GitStatusPorcelain(benchmark::State& state) {
  const std::string dir = checkout().root.string();
  for (auto _ : state) {
    if (!run_git({"-C", dir, "status", "--porcelain"})) {
      state.SkipWithError("git status failed");
      break;
    }
  }
  state.counters["files"] = kFiles;
}

constexpr int kRepetitions = 15;
BENCHMARK(BM_NorleNoChangeScan)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->Iterations(5);
BENCHMARK(BM_GitStatusPorcelain)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->Iterations(5);

// Keeps each benchmark's median real time for the closing comparison.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median_ms_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  void PrintSummary() const {
    auto ours = median_ms_.find("BM_NorleNoChangeScan");
    auto git = median_ms_.find("BM_GitStatusPorcelain");
    if (ours == median_ms_.end() || git == median_ms_.end()) return;
    std::printf("\nno-change scan of %d files, medians of %d interleaved repetitions:\n", kFiles,
                kRepetitions);
    std::printf("  norle scan_checkout       %8.2f ms\n", ours->second);
    std::printf("  git status --porcelain    %8.2f ms\n", git->second);
    std::printf("  norle / git               %8.2f\n", ours->second / git->second);
  }

 private:
  std::map<std::string, double> median_ms_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!norle::bench::initialize_interleaved(argc, argv)) return 1;
  checkout();  // built once, outside the timings
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
