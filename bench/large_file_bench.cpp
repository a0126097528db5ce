// The add of one large file to a new checkout: the peak resident memory
// over the resident size just before the add (peak_over_idle_mb), also in
// multiples of the file's size (peak_per_size), for a 64 MiB Python file
// (too large to parse: one whole-file segment), 128 MiB of zeros written
// out, a 1 GiB sparse file (a hole only: zeros are text) and 1 GiB of
// random bytes (not UTF-8: a blob). The heap is set up as in the watcher;
// the peak is the kernel's high-water mark, reset before the add.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "corpus_checkout.h"
#include "local_repository.h"
#include "norle/platform/heap.h"
#include "norle/watcher/follow_step.h"
#include "process_status.h"

namespace {

namespace fs = std::filesystem;
using namespace norle;

constexpr std::uint64_t kMiB = 1 << 20;

// Sets the high-water mark of the resident set back to the resident set.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

enum class Kind { Text, Zeros, Sparse, Binary };

// Writes the file without holding it in memory.
void write_large(const fs::path& path, Kind kind, std::uint64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (kind == Kind::Sparse) {
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  } else {
    std::string chunk;
    if (kind == Kind::Zeros) chunk.assign(kMiB, '\0');
    if (kind == Kind::Binary) {
      std::uint64_t x = 0x9e3779b97f4a7c15u;  // xorshift: no valid UTF-8 for long
      for (std::uint64_t i = 0; i < kMiB; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        chunk.push_back(static_cast<char>(x));
      }
    }
    for (const bench::CorpusSource& source : bench::corpus_sources()) {
      if (kind != Kind::Text || chunk.size() >= kMiB) break;
      if (source.key.ends_with(".py")) chunk += source.bytes;
    }
    for (std::uint64_t written = 0; written < size;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
      if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
      written += n;
    }
  }
  close(fd);
}

void BM_AddLargeFile(benchmark::State& state, Kind kind, std::uint64_t size) {
  bench::enter_bench_context();
  platform::keep_heap_small();
  for (auto _ : state) {
    state.PauseTiming();
    const bench::TempFolder top("large-file-bench");
    const fs::path root = top.path() / "checkout";
    if (bench::make_repository(root) == nullptr) std::abort();
    write_large(root / "large.py", kind, size);
    watcher::release_step_caches();
    const double idle = bench::status_mib("VmRSS:");
    reset_peak();
    state.ResumeTiming();
    if (!bench::add_everything(root)) state.SkipWithError("add failed");
    state.PauseTiming();
    const double over = bench::status_mib("VmHWM:") - idle;
    state.counters["peak_over_idle_mb"] = over;
    state.counters["peak_per_size"] = over * kMiB / static_cast<double>(size);
    state.ResumeTiming();
  }
}

BENCHMARK_CAPTURE(BM_AddLargeFile, text_64MiB, Kind::Text, 64 * kMiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AddLargeFile, zeros_128MiB, Kind::Zeros, 128 * kMiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AddLargeFile, sparse_1GiB, Kind::Sparse, 1024 * kMiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AddLargeFile, binary_1GiB, Kind::Binary, 1024 * kMiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
