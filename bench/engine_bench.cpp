// Diffing a 10 000-file workstream state against contents in which only a
// few files changed, beside the cost of the whole state (segmenting every
// file, as building the state from scratch does): the diff should cost about
// the changed files, plus a comparison of the unchanged bytes. Applying a few
// operations to that state should cost about the files they touch. Checking
// 5 000 blobs found sound before should cost about a stat of each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "norle/engine/apply.h"
#include "norle/engine/diff.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/platform/work_pool.h"
#include "norle/store/objects/fs_store.h"

namespace {

using norle::engine::Contents;
using norle::protocol::WorkstreamState;
using norle::store::FsStore;

constexpr std::size_t kFiles = 10000;
constexpr std::size_t kFunctionsPerFile = 8;

std::string key_of(std::size_t n) {
  return "src/module_" + std::to_string(n / 100) + "/file_" + std::to_string(n) + ".rs";
}

// About 1 KiB of Rust: a few small functions whose numbers come from `n`.
std::string file_text(std::size_t n, std::size_t edit) {
  std::string text;
  for (std::size_t f = 0; f < kFunctionsPerFile; ++f) {
    text += "fn f" + std::to_string(f) + "(x: u64) -> u64 {\n    let y = x.wrapping_mul(" +
            std::to_string(n * 31 + f + (f == 3 ? edit : 0)) + ");\n    y ^ (y >> 7)\n}\n\n";
  }
  return text;
}

// A store in a directory of its own, removed at exit.
const FsStore& store() {
  struct TempStore {
    TempStore() {
      std::string dir = (std::filesystem::temp_directory_path() / "engine-bench-XXXXXX").string();
      if (mkdtemp(dir.data()) == nullptr) std::abort();
      store = FsStore(dir);
    }
    ~TempStore() { std::filesystem::remove_all(store.root()); }
    FsStore store{""};
  };
  static const TempStore temp;
  return temp.store;
}

const Contents& base_contents() {
  static const Contents contents = [] {
    Contents c;
    for (std::size_t n = 0; n < kFiles; ++n) c.emplace(key_of(n), file_text(n, 0));
    return c;
  }();
  return contents;
}

const WorkstreamState& base_state() {
  static const WorkstreamState state = *norle::engine::state_from_files(base_contents(), store());
  return state;
}

// The whole state: every file segmented, as a state built without a base.
void BM_BuildWholeState(benchmark::State& bench) {
  for (auto _ : bench) {
    benchmark::DoNotOptimize(norle::engine::state_from_files(base_contents(), store()));
  }
  bench.counters["files"] = static_cast<double>(kFiles);
}
BENCHMARK(BM_BuildWholeState)->Unit(benchmark::kMillisecond)->Iterations(1);

// The diff of the base state against contents with `range(0)` files edited
// (one function body each), spread over the tree.
void BM_DiffChangedFiles(benchmark::State& bench) {
  const auto changed = static_cast<std::size_t>(bench.range(0));
  const WorkstreamState& base = base_state();
  Contents contents = base_contents();
  for (std::size_t i = 0; i < changed; ++i) {
    const std::size_t n = i * (kFiles / changed);
    contents[key_of(n)] = file_text(n, 1);
  }
  std::size_t ops = 0;
  for (auto _ : bench) {
    auto diff = norle::engine::diff_states(base, contents, store());
    if (!diff.ok()) std::abort();
    ops = diff->size();
  }
  bench.counters["files"] = static_cast<double>(kFiles);
  bench.counters["changed"] = static_cast<double>(changed);
  bench.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_DiffChangedFiles)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Applying `range(0)` operations (one function body edited each, in as many
// files spread over the tree) to the base state; with none, what every call
// costs for the state's size (the working copy of the file map and the new
// state id).
void BM_ApplyOps(benchmark::State& bench) {
  using norle::protocol::Operation;
  const auto count = static_cast<std::size_t>(bench.range(0));
  const WorkstreamState& base = base_state();
  std::vector<Operation> ops;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string key = key_of(i * (kFiles / count));
    const norle::protocol::SymbolId id{key, "f3", norle::protocol::SymbolKind::Function};
    const auto* segment = base.files.at(key)->find_segment(id);
    if (segment == nullptr) std::abort();
    std::string text = segment->render();
    text.insert(text.rfind('}'), "    let z = y;\n");
    ops.push_back(Operation{
        Operation::SymbolEdit{id, segment->content_hash(), text, std::nullopt, std::nullopt}});
  }
  for (auto _ : bench) {
    auto applied = norle::engine::apply_ops(base, ops, store());
    if (!applied.ok()) std::abort();
    benchmark::DoNotOptimize(applied->id);
  }
  bench.counters["files"] = static_cast<double>(kFiles);
  bench.counters["ops"] = static_cast<double>(count);
}
BENCHMARK(BM_ApplyOps)->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// 5 000 blobs in the store, each found sound once it had settled.
const std::vector<norle::protocol::Hash>& sound_blobs() {
  static const std::vector<norle::protocol::Hash> keys = [] {
    std::vector<norle::protocol::Hash> made;
    for (int i = 0; i < 5000; ++i) {
      auto key = norle::engine::put_blob(store(), "blob " + std::to_string(i));
      if (!key.ok()) std::abort();
      made.push_back(*key);
    }
    // Only a blob changed a second or more before it was read is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const auto& key : made) {
      auto checked = norle::engine::check_blob(store(), key);
      if (!checked.ok() || !*checked) std::abort();
    }
    return made;
  }();
  return keys;
}

// Arg 0: each blob checked alone on the work pool, found by its path; 1:
// all in one batch, each folder opened once and its blobs examined in it.
void BM_CheckSoundBlobs(benchmark::State& bench) {
  const std::vector<norle::protocol::Hash>& keys = sound_blobs();
  const bool batch = bench.range(0) == 1;
  for (auto _ : bench) {
    if (batch) {
      auto checked = norle::engine::check_blobs(store(), keys);
      benchmark::DoNotOptimize(checked.data());
    } else {
      auto checked = norle::platform::parallel_map(
          keys.size(), [&](std::size_t i) { return norle::engine::check_blob(store(), keys[i]); });
      benchmark::DoNotOptimize(checked.data());
    }
  }
  bench.counters["blobs"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_CheckSoundBlobs)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
