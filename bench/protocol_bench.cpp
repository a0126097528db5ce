// The file hash of a large segmented file against one plain BLAKE3 pass over
// as many bytes as the file's text: the cost of hashing per segment with
// framing. Then the file-hash memo's look-ups over a checkout's file states,
// in an order unrelated to where they were allocated, as a scan makes them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "norle/protocol/states/file_state.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"

namespace {

using norle::protocol::FileState;
using norle::protocol::Segment;
using norle::protocol::SegmentKind;
using norle::protocol::SymbolId;
using norle::protocol::SymbolKind;

constexpr std::size_t kSegments = 5000;

// A function of 1 to 12 body lines.
std::string function_text(std::size_t n, const char* indent) {
  std::string text =
      std::string(indent) + "fn item_" + std::to_string(n) + "(value: u64) -> u64 {\n";
  for (std::size_t line = 0; line <= n % 12; ++line) {
    text += std::string(indent) + "    let v" + std::to_string(line) + " = value.wrapping_mul(" +
            std::to_string(n * 31 + line) + ");\n";
  }
  text += std::string(indent) + "    value\n" + indent + "}\n";
  return text;
}

std::optional<SymbolId> symbol(std::string path, SymbolKind kind) {
  return SymbolId{"src/generated.rs", std::move(path), kind};
}

// Blank-line trivia, free functions and every tenth an impl block of five
// methods: kSegments segments in all.
FileState generated_state() {
  FileState state;
  state.path = "src/generated.rs";
  std::size_t count = 0;
  for (std::size_t n = 0; count < kSegments; ++n) {
    if (n % 10 == 9 && count + 6 <= kSegments) {
      std::vector<Segment> methods;
      for (std::size_t m = 0; m < 5; ++m) {
        std::string path = "Item" + std::to_string(n) + "::item_" + std::to_string(n * 5 + m);
        methods.push_back(Segment::new_leaf(SegmentKind::Symbol, symbol(path, SymbolKind::Method),
                                            function_text(n * 5 + m, "    "), std::nullopt));
      }
      state.segments.push_back(Segment::new_container(
          SegmentKind::Symbol, symbol("Item" + std::to_string(n), SymbolKind::Impl),
          "impl Item" + std::to_string(n) + " {\n", std::move(methods), "}\n", std::nullopt));
      count += 6;
    } else if (n % 2 == 0) {
      state.segments.push_back(
          Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", std::nullopt));
      count += 1;
    } else {
      state.segments.push_back(Segment::new_leaf(
          SegmentKind::Symbol, symbol("item_" + std::to_string(n), SymbolKind::Function),
          function_text(n, ""), std::nullopt));
      count += 1;
    }
  }
  return state;
}

const FileState& state() {
  static const FileState file = generated_state();
  return file;
}

const std::string& text() {
  static const std::string rendered = state().render();
  return rendered;
}

void BM_FileHash(benchmark::State& bench) {
  for (auto _ : bench) benchmark::DoNotOptimize(state().hash());
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text().size()));
}
BENCHMARK(BM_FileHash);

void BM_PlainBlake3SameBytes(benchmark::State& bench) {
  for (auto _ : bench) benchmark::DoNotOptimize(norle::protocol::hash_bytes(text()));
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text().size()));
}
BENCHMARK(BM_PlainBlake3SameBytes);

// The least any per-segment hash can cost: each segment's own text hashed
// as a separate plain hash, no framing.
void BM_PlainBlake3PerSegment(benchmark::State& bench) {
  for (auto _ : bench) {
    for (const Segment& top : state().segments) {
      top.walk(
          [](const Segment& s) { benchmark::DoNotOptimize(norle::protocol::hash_bytes(s.text)); });
    }
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text().size()));
}
BENCHMARK(BM_PlainBlake3PerSegment);

// The bytes fed to all the hashers of the file hash: every item with its
// 8-byte length.
std::size_t framed_size(const Segment& s) {
  std::size_t size =
      24 + 8 + name(s.kind).size() + 16 + 8 + s.text.size() + 8 + s.footer.size() + 16;
  if (s.id) size += 24 + s.id->file.size() + s.id->qualified_path.size() + name(s.id->kind).size();
  for (const Segment& child : s.children) size += 40 + framed_size(child);
  return size;
}

std::size_t framed_size() {
  std::size_t size = 21 + 16;
  for (const Segment& s : state().segments) size += 40 + framed_size(s);
  return size;
}

// The file hash and the baselines in turn, in the same iterations, so the
// ratios compare like with like: one BLAKE3 pass over as many bytes as the
// text ("ratio"), one pass over as many bytes as the framed items
// ("ratio_framed_bytes"), and each segment's text hashed on its own
// ("ratio_per_segment").
void BM_FramingOverhead(benchmark::State& bench) {
  using Clock = std::chrono::steady_clock;
  const std::string framed_bytes(framed_size(), 'x');
  Clock::duration file{}, plain{}, plain_framed{}, per_segment{};
  for (auto _ : bench) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(state().hash());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(norle::protocol::hash_bytes(text()));
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(norle::protocol::hash_bytes(framed_bytes));
    auto t3 = Clock::now();
    for (const Segment& top : state().segments) {
      top.walk(
          [](const Segment& s) { benchmark::DoNotOptimize(norle::protocol::hash_bytes(s.text)); });
    }
    auto t4 = Clock::now();
    file += t1 - t0;
    plain += t2 - t1;
    plain_framed += t3 - t2;
    per_segment += t4 - t3;
  }
  auto ratio = [&file](Clock::duration base) {
    return static_cast<double>(file.count()) / static_cast<double>(base.count());
  };
  bench.counters["segments"] = static_cast<double>(kSegments);
  bench.counters["text_bytes"] = static_cast<double>(text().size());
  bench.counters["framed_bytes"] = static_cast<double>(framed_bytes.size());
  bench.counters["ratio"] = ratio(plain);
  bench.counters["ratio_framed_bytes"] = ratio(plain_framed);
  bench.counters["ratio_per_segment"] = ratio(per_segment);
}
BENCHMARK(BM_FramingOverhead);

void BM_FileHashMemoLookUps(benchmark::State& bench) {
  const auto files = static_cast<std::size_t>(bench.range(0));
  norle::protocol::FileHashMemo memo;
  std::vector<std::shared_ptr<const FileState>> states;
  states.reserve(files);
  norle::protocol::Hash hash;
  for (std::size_t n = 0; n < files; ++n) {
    FileState file;
    file.path = std::to_string(n);
    states.push_back(std::make_shared<const FileState>(std::move(file)));
    memo.put(states.back(), hash);
  }
  std::shuffle(states.begin(), states.end(), std::mt19937(7));
  for (auto _ : bench) {
    for (const auto& file : states) benchmark::DoNotOptimize(memo.get(file));
  }
  bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * files));
}
BENCHMARK(BM_FileHashMemoLookUps)->Arg(5000)->Arg(50000);

}  // namespace
