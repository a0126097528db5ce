// The render of a head into an empty checkout against plain writes of the
// same files, on a checkout shaped from real sources (corpus_checkout.h):
// - render/<n>: render_to_disk from the empty state to a head of n files,
//   every file written whole and flushed, into a checkout holding only
//   `.norle`;
// - render/<n>/plain: each file's folders made, the file opened, written
//   and closed, nothing flushed;
// - render/<n>/plain_synced: the plain writes, then one sync of the file
//   system: the least any render that flushes its files pays on this disk.
// Each side starts from an empty checkout, emptied and its file system
// flushed outside the timing, so that neither pays for writing back what
// the last repetition left (the render's flush waits for all of it). The
// repetitions of both sides are interleaved in random order; a summary
// prints the medians and the render's over the plain writes'. Run from the
// repository root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corpus_checkout.h"
#include "interleaved_runs.h"
#include "median_reporter.h"
#include "norle/engine/state_build.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/store/objects/fs_store.h"

namespace {

namespace fs = std::filesystem;
using namespace norle;

constexpr int kRepetitions = 5;

// The head of `files` corpus files, its objects stored below a folder of
// its own, and the checkout it is rendered into.
class RenderedHead {
 public:
  explicit RenderedHead(std::size_t files) : store_(top_.path() / "objects") {
    for (std::size_t n = 0; n < files; ++n) {
      bench::CorpusSource file = bench::checkout_file(n);
      contents_.insert_or_assign(std::move(file.key), std::move(file.bytes));
    }
    base::Result<protocol::WorkstreamState> made = engine::state_from_files(contents_, store_);
    if (!made.ok()) std::abort();
    head_ = std::move(made).value();
  }

  const fs::path& root() const { return root_; }
  const store::FsStore& store() const { return store_; }
  const protocol::WorkstreamState& head() const { return head_; }
  const engine::Contents& contents() const { return contents_; }

  // The checkout holding nothing but `.norle`, its file system flushed.
  void clear() const {
    fs::remove_all(root_);
    fs::create_directories(root_ / ".norle");
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0 || ::close(fd) != 0) std::abort();
  }

 private:
  bench::TempFolder top_{"render-bench"};
  fs::path root_ = top_.path() / "checkout";
  store::FsStore store_;
  engine::Contents contents_;
  protocol::WorkstreamState head_;
};

const RenderedHead& rendered_head(std::size_t files) {
  static std::map<std::size_t, std::unique_ptr<RenderedHead>> made;
  std::unique_ptr<RenderedHead>& head = made[files];
  if (!head) head = std::make_unique<RenderedHead>(files);
  return *head;
}

void BM_Render(benchmark::State& state, std::size_t files) {
  const RenderedHead& head = rendered_head(files);
  const protocol::WorkstreamState empty;
  for (auto _ : state) {
    state.PauseTiming();
    head.clear();
    state.ResumeTiming();
    const base::Result<store::RenderOutcome> done =
        store::render_to_disk(head.root(), head.store(), empty, head.head(), {});
    if (!done.ok() || done->written.size() != files) state.SkipWithError("render failed");
  }
  state.counters["files"] = static_cast<double>(files);
}

void BM_PlainWrites(benchmark::State& state, std::size_t files, bool synced) {
  const RenderedHead& head = rendered_head(files);
  for (auto _ : state) {
    state.PauseTiming();
    head.clear();
    state.ResumeTiming();
    for (const auto& [key, bytes] : head.contents()) {
      const fs::path path = head.root() / key;
      fs::create_directories(path.parent_path());
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
          ::close(fd) != 0) {
        state.SkipWithError("write failed");
        break;
      }
    }
    if (synced) {
      const int fd = ::open(head.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || ::syncfs(fd) != 0 || ::close(fd) != 0) state.SkipWithError("sync failed");
    }
  }
  state.counters["files"] = static_cast<double>(files);
}

// The console report, then the medians side by side.
class SummaryReporter : public bench::MedianReporter {
 public:
  void PrintSummary(const std::vector<std::string>& measures) const {
    std::printf("\n%-16s %12s %12s %12s %13s %14s\n", "median", "render ms", "plain ms",
                "synced ms", "render/plain", "render/synced");
    for (const std::string& measure : measures) {
      const std::optional<double> render = time(measure);
      const std::optional<double> plain = time(measure + "/plain");
      const std::optional<double> synced = time(measure + "/plain_synced");
      if (!render || !plain || !synced) continue;
      std::printf("%-16s %12.1f %12.1f %12.1f %12.2fx %13.2fx\n", measure.c_str(), *render, *plain,
                  *synced, *render / *plain, *render / *synced);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> measures;
  for (const std::size_t files : {5000, 50000}) {
    const std::string measure = "render/" + std::to_string(files);
    measures.push_back(measure);
    benchmark::RegisterBenchmark(measure.c_str(),
                                 [files](benchmark::State& state) { BM_Render(state, files); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime()
        ->ReportAggregatesOnly(true);
    for (const bool synced : {false, true}) {
      benchmark::RegisterBenchmark(
          (measure + (synced ? "/plain_synced" : "/plain")).c_str(),
          [files, synced](benchmark::State& state) { BM_PlainWrites(state, files, synced); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime()
          ->ReportAggregatesOnly(true);
    }
  }
  if (!bench::initialize_interleaved(argc, argv,
                                     {"--benchmark_repetitions=" + std::to_string(kRepetitions)}))
    return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary(measures);
  benchmark::Shutdown();
  return 0;
}
