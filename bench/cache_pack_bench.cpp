// Writing a state's cache pack after one of its files changed, in states of
// 5 000 and 50 000 files segmented from the corpus checkout
// (corpus_checkout.h): as the store writes it (cache_pack/<n>: copied from
// the pack written before, that file's entry encoded anew), and the pack
// encoded whole as it goes, every file anew (whole_pack/<n>). Each
// iteration changes the text of one file and gives the state a new id,
// outside the timing, and removes the pack written before the last one, as
// the store's pruning would. The counter "pack_bytes" is the size of the
// pack written; the CPU time is the writing thread's. Both sides run
// interleaved (--benchmark_repetitions=5 by default). Run from the
// repository root.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "corpus_checkout.h"
#include "interleaved_runs.h"
#include "local_repository.h"
#include "norle/engine/state_build.h"
#include "norle/platform/atomic_file.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/wire/pack.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"

namespace {

namespace fs = std::filesystem;
using namespace norle;

// A store holding a state of `files` corpus files, and the state, changed
// in one file a time.
class PackedState {
 public:
  explicit PackedState(std::size_t files) {
    bench::enter_bench_context();
    engine::Contents contents;
    for (std::size_t n = 0; n < files; ++n) {
      bench::CorpusSource file = bench::checkout_file(n);
      contents.emplace(std::move(file.key), std::move(file.bytes));
    }
    changed_key_ = bench::checkout_file(files / 2).key;
    base::Result<protocol::WorkstreamState> state =
        engine::state_from_files(contents, store::FsStore(repo_.objects_dir()));
    if (!state.ok()) std::abort();
    state_ = std::move(*state);
    original_ = state_.files.at(changed_key_);
  }

  const store::Repo& repo() const { return repo_; }
  const protocol::WorkstreamState& state() const { return state_; }

  // A new text for the changed file and a new id for the state.
  void change() {
    protocol::FileState file = *original_;
    file.segments.back().text += "\n// change " + std::to_string(++changes_) + "\n";
    state_.files[changed_key_] = std::make_shared<const protocol::FileState>(std::move(file));
    state_.id = protocol::hash_bytes("cache pack bench " + std::to_string(changes_));
  }

  fs::path pack_path() const { return store::cache_pack_path(repo_.dir(), state_.id); }

 private:
  bench::TempFolder top_{"cache-pack-bench"};
  store::Repo repo_{top_.path()};
  protocol::WorkstreamState state_;
  std::string changed_key_;
  std::shared_ptr<const protocol::FileState> original_;
  int changes_ = 0;
};

PackedState& packed_state(std::size_t files) {
  static std::map<std::size_t, std::unique_ptr<PackedState>> made;
  std::unique_ptr<PackedState>& state = made[files];
  if (!state) state = std::make_unique<PackedState>(files);
  return *state;
}

template <typename Write>
void write_packs(benchmark::State& bench, std::size_t files, const Write& write) {
  PackedState& packed = packed_state(files);
  // The first pack after a change, as a running watcher writes them.
  packed.change();
  if (!write(packed).ok()) std::abort();
  fs::path last = packed.pack_path();
  std::uintmax_t bytes = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    packed.change();
    bench.ResumeTiming();
    if (!write(packed).ok()) bench.SkipWithError("the pack was not written");
    bench.PauseTiming();
    bytes = fs::file_size(packed.pack_path());
    fs::remove(last);
    last = packed.pack_path();
    bench.ResumeTiming();
  }
  fs::remove(last);
  bench.counters["files"] = static_cast<double>(files);
  bench.counters["pack_bytes"] = static_cast<double>(bytes);
}

void BM_CachePack(benchmark::State& bench, std::size_t files) {
  write_packs(bench, files, [](const PackedState& packed) {
    return store::write_cache_pack(packed.repo(), packed.state());
  });
}

void BM_WholePack(benchmark::State& bench, std::size_t files) {
  write_packs(bench, files, [](const PackedState& packed) {
    platform::AtomicWriteOptions options(platform::TempName::Anonymous);
    options.create_parents = true;
    options.flush = false;
    return platform::write_file_atomic_from(
        packed.pack_path(),
        [&packed](const base::ByteSink& sink) {
          return protocol::write_state_pack_to(packed.state(), sink);
        },
        options);
  });
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::size_t files : {5000, 50000}) {
    const std::string n = std::to_string(files);
    benchmark::RegisterBenchmark(("cache_pack/" + n).c_str(),
                                 [files](benchmark::State& bench) { BM_CachePack(bench, files); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark(("whole_pack/" + n).c_str(),
                                 [files](benchmark::State& bench) { BM_WholePack(bench, files); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
  if (!bench::initialize_interleaved(argc, argv, {"--benchmark_repetitions=5"})) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
