// Sealing a 10 000-file workstream state after one file changed, against a
// full re-hash of every file: with the file-hash memo the seal should cost
// about one file hash plus the state hash itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/file_hash_memo.h"

namespace {

using norle::protocol::FileState;
using norle::protocol::Hash;
using norle::protocol::ManifestFiles;
using norle::protocol::Segment;
using norle::protocol::SegmentKind;
using norle::protocol::StateFiles;
using norle::protocol::StateManifest;
using norle::protocol::SymbolId;
using norle::protocol::SymbolKind;
using norle::protocol::WorkstreamState;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 10000;
constexpr std::size_t kFunctionsPerFile = 8;

std::string key_of(std::size_t n) {
  return "src/module_" + std::to_string(n / 100) + "/file_" + std::to_string(n) + ".rs";
}

// A file under `key` of a few functions of a few lines each (about 1 KiB of
// text), its numbers taken from `n`.
std::shared_ptr<const FileState> generated_file(const std::string& key, std::size_t n) {
  FileState file;
  file.path = key;
  for (std::size_t f = 0; f < kFunctionsPerFile; ++f) {
    std::string name = "f" + std::to_string(f);
    std::string text = "fn " + name + "(x: u64) -> u64 {\n    let y = x.wrapping_mul(" +
                       std::to_string(n * 31 + f) + ");\n    y ^ (y >> 7)\n}\n";
    file.segments.push_back(Segment::new_leaf(SegmentKind::Symbol,
                                              SymbolId{file.path, name, SymbolKind::Function},
                                              std::move(text), std::nullopt));
    file.segments.push_back(
        Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", std::nullopt));
  }
  return std::make_shared<const FileState>(std::move(file));
}

// The base state, sealed once so that the memo knows every file.
const WorkstreamState& base_state() {
  static const WorkstreamState state = [] {
    StateFiles files;
    for (std::size_t n = 0; n < kFiles; ++n) files.emplace(key_of(n), generated_file(key_of(n), n));
    return WorkstreamState::from_files(std::move(files));
  }();
  return state;
}

// The id with every file hashed again, as without the memo.
Hash full_rehash(const StateFiles& files) {
  ManifestFiles hashes;
  for (const auto& [key, file] : files) hashes.emplace_hint(hashes.end(), key, file->hash());
  return StateManifest::compute_id(hashes);
}

// In each iteration one file is replaced by a new file state (untimed), and
// then, timed apart: the seal of the new state (memo hits for the 9 999
// shared files, one miss); a full re-hash of all files; one file hash; and
// the state hash alone over already known file hashes.
void BM_SealAfterOneChange(benchmark::State& bench) {
  StateFiles files = base_state().files;
  ManifestFiles known;
  for (const auto& [key, file] : files) known.emplace_hint(known.end(), key, file->hash());
  const std::string changed_key = key_of(kFiles / 2);

  Clock::duration seal{}, full{}, one_file{}, state_hash{};
  std::size_t round = 0;
  for (auto _ : bench) {
    auto changed = generated_file(changed_key, kFiles + ++round);
    files[changed_key] = changed;

    auto t0 = Clock::now();
    benchmark::DoNotOptimize(WorkstreamState::compute_id(files));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(full_rehash(files));
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(changed->hash());
    auto t3 = Clock::now();
    benchmark::DoNotOptimize(StateManifest::compute_id(known));
    auto t4 = Clock::now();
    seal += t1 - t0;
    full += t2 - t1;
    one_file += t3 - t2;
    state_hash += t4 - t3;
  }
  auto micros = [&bench](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() /
           static_cast<double>(bench.iterations());
  };
  bench.counters["files"] = static_cast<double>(kFiles);
  bench.counters["seal_us"] = micros(seal);
  bench.counters["full_rehash_us"] = micros(full);
  bench.counters["one_file_hash_us"] = micros(one_file);
  bench.counters["state_hash_us"] = micros(state_hash);
  bench.counters["seal_vs_one_file_plus_state"] =
      micros(seal) / (micros(one_file) + micros(state_hash));
  bench.counters["full_vs_seal"] = micros(full) / micros(seal);
}
BENCHMARK(BM_SealAfterOneChange)->Unit(benchmark::kMicrosecond);

}  // namespace
