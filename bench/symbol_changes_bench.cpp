// The symbols changed between two 10 000-file states over every path, when
// only a few files differ: unchanged files are skipped by their memoised
// hashes, so the cost should follow the changed files. Beside it, the
// versions of one large file, the work done per changed file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "norle/engine/state_build.h"
#include "norle/engine/symbol_versions.h"

namespace {

using norle::engine::FileKeys;
using norle::protocol::FileState;
using norle::protocol::StateFiles;
using norle::protocol::WorkstreamState;

constexpr std::size_t kFiles = 10000;
constexpr std::size_t kFunctionsPerFile = 8;

std::string key_of(std::size_t n) {
  return "src/module_" + std::to_string(n / 100) + "/file_" + std::to_string(n) + ".rs";
}

std::string file_text(std::size_t n, std::size_t edit, std::size_t functions) {
  std::string text;
  for (std::size_t f = 0; f < functions; ++f) {
    text += "fn f" + std::to_string(f) + "(x: u64) -> u64 {\n    let y = x.wrapping_mul(" +
            std::to_string(n * 31 + f + (f == 3 ? edit : 0)) + ");\n    y ^ (y >> 7)\n}\n\n";
  }
  return text;
}

std::shared_ptr<const FileState> file_of(std::size_t n, std::size_t edit) {
  const std::string key = key_of(n);
  return std::make_shared<const FileState>(
      norle::engine::segment_for_path(key, file_text(n, edit, kFunctionsPerFile), nullptr));
}

const WorkstreamState& base_state() {
  static const WorkstreamState state = [] {
    StateFiles files;
    for (std::size_t n = 0; n < kFiles; ++n) files.emplace(key_of(n), file_of(n, 0));
    return WorkstreamState::from_files(std::move(files));
  }();
  return state;
}

// `range(0)` files edited (one function body each), the rest shared.
void BM_ChangedSymbolsBetween(benchmark::State& bench) {
  const auto changed = static_cast<std::size_t>(bench.range(0));
  const WorkstreamState& base = base_state();
  StateFiles files = base.files;
  for (std::size_t i = 0; i < changed; ++i) {
    const std::size_t n = i * (kFiles / changed);
    files[key_of(n)] = file_of(n, 1);
  }
  const WorkstreamState later = WorkstreamState::from_files(std::move(files));
  FileKeys paths;
  for (const auto& entry : later.files) paths.insert(entry.first);
  std::size_t symbols = 0;
  for (auto _ : bench) {
    symbols = norle::engine::changed_symbols_between(base, later, paths).size();
  }
  bench.counters["files"] = static_cast<double>(kFiles);
  bench.counters["changed"] = static_cast<double>(changed);
  bench.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_ChangedSymbolsBetween)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// The versions of every symbol of one file of `range(0)` functions.
void BM_SymbolVersionsOfOneFile(benchmark::State& bench) {
  const auto functions = static_cast<std::size_t>(bench.range(0));
  const std::string text = file_text(0, 0, functions);
  const FileState file = norle::engine::segment_for_path("src/big.rs", text, nullptr);
  for (auto _ : bench) benchmark::DoNotOptimize(norle::engine::symbol_versions(file));
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}
BENCHMARK(BM_SymbolVersionsOfOneFile)->Arg(100)->Arg(1000);

}  // namespace
