// Segmentation throughput on real source trees, against the bare tree-sitter
// parse of the same files in the same run: Python's standard library, the
// Rust crates of Debian's librust-*-dev packages and the JavaScript and
// TypeScript under node_modules (run from the repository root to include
// its node_modules). Each side runs kRepetitions times, the repetitions of
// all sides interleaved in random order so that a change in the machine's
// load falls on both; prints the median MB/s of both per corpus and their
// ratio.
#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "interleaved_runs.h"
#include "mbps_reporter.h"
#include "norle/analysis/language.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/base/utf8.h"
#include "norle/test_support/source_files.h"

namespace {

namespace fs = std::filesystem;
using norle::analysis::Language;

struct SourceFile {
  std::string path;
  std::string content;
  Language language;
};

struct Corpus {
  const char* name;
  std::vector<fs::path> roots;
  std::vector<std::string_view> extensions;
};

const Corpus kCorpora[] = {
    {"python", norle::test_support::python_library_roots(), {".py"}},
    {"rust", {"/usr/share/cargo/registry"}, {".rs"}},
    {"typescript",
     {"node_modules", "/usr/lib/node_modules", "/usr/share/nodejs"},
     {".ts", ".tsx", ".js", ".jsx"}},
};

std::vector<SourceFile> load(const Corpus& corpus) {
  std::vector<SourceFile> files;
  for (const norle::test_support::FoundFile& found :
       norle::test_support::find_source_files(corpus.roots, corpus.extensions)) {
    // The segmenter does not parse these: only the parse would.
    if (found.size > norle::analysis::kMaxTreeSitterBytes) continue;
    std::ifstream in(found.path, std::ios::binary);
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!norle::base::is_valid_utf8(content)) continue;
    std::string name = found.path.string();
    Language language = norle::analysis::language_for_path(name);
    files.push_back({std::move(name), std::move(content), language});
  }
  return files;
}

const std::vector<SourceFile>& corpus_files(const Corpus& corpus) {
  static std::map<std::string, std::vector<SourceFile>> loaded;
  auto [it, added] = loaded.try_emplace(corpus.name);
  if (added) it->second = load(corpus);
  return it->second;
}

std::int64_t total_bytes(const std::vector<SourceFile>& files) {
  std::int64_t bytes = 0;
  for (const SourceFile& file : files) bytes += static_cast<std::int64_t>(file.content.size());
  return bytes;
}

// What the segmenter does with tree-sitter before it cuts: a parser per
// file, the parse, and the release of both.
void BM_parse(benchmark::State& state, const Corpus* corpus) {
  const std::vector<SourceFile>& files = corpus_files(*corpus);
  if (files.empty()) return state.SkipWithError("corpus not installed");
  for (auto _ : state) {
    for (const SourceFile& file : files) {
      TSParser* parser = ts_parser_new();
      ts_parser_set_language(parser, norle::analysis::grammar_for_language(file.language)());
      TSTree* tree = ts_parser_parse_string(parser, nullptr, file.content.data(),
                                            static_cast<std::uint32_t>(file.content.size()));
      benchmark::DoNotOptimize(tree);
      ts_tree_delete(tree);
      ts_parser_delete(parser);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(files));
}

void BM_segment(benchmark::State& state, const Corpus* corpus) {
  const std::vector<SourceFile>& files = corpus_files(*corpus);
  if (files.empty()) return state.SkipWithError("corpus not installed");
  for (auto _ : state) {
    for (const SourceFile& file : files) {
      norle::analysis::TreeSitterOutcome outcome = norle::analysis::segment_with_tree_sitter(
          file.path, file.content, file.language, nullptr);
      benchmark::DoNotOptimize(outcome);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(files));
}

// The console report, then a summary of MB/s and ratios.
class SummaryReporter : public MbpsReporter {
 public:
  void PrintSummary() const {
    std::printf("\n%-12s %10s %10s %16s %8s\n", "corpus", "parse MB/s", "segment", "segment/parse",
                "MB");
    for (const Corpus& corpus : kCorpora) {
      double parse = get("parse/", corpus.name);
      double segment = get("segment/", corpus.name);
      if (parse <= 0 || segment <= 0) continue;
      std::printf("%-12s %10.2f %10.2f %15.2fx %8.1f\n", corpus.name, parse, segment,
                  parse / segment, static_cast<double>(total_bytes(corpus_files(corpus))) / 1e6);
    }
  }

 private:
  double get(const char* op, const char* corpus) const { return mbps(std::string(op) + corpus); }
};

constexpr int kRepetitions = 7;

}  // namespace

int main(int argc, char** argv) {
  for (const Corpus& corpus : kCorpora) {
    corpus_files(corpus);  // read once, outside the timings
    using Side = void (*)(benchmark::State&, const Corpus*);
    const std::pair<std::string_view, Side> sides[] = {{"parse/", BM_parse},
                                                       {"segment/", BM_segment}};
    for (auto [side, run] : sides) {
      benchmark::RegisterBenchmark((std::string(side) + corpus.name).c_str(), run, &corpus)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(kRepetitions)
          ->ReportAggregatesOnly(true);
    }
  }
  if (!norle::bench::initialize_interleaved(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
