// Segments real source trees when they are installed: Python's standard
// library, the Rust crates of Debian's librust-*-dev packages, the
// JavaScript and TypeScript files under node_modules, Go modules under
// /usr/share/gocode, PHP libraries under /usr/share/php, Bootstrap's CSS and
// SCSS, and SWIG's Go, Java, C# and PHP examples. Every file must
// render back exactly, and ids must come back unchanged when the file is
// segmented again over its own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "norle/analysis/language.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/base/utf8.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/source_files.h"

namespace norle::analysis {
namespace {

namespace fs = std::filesystem;
using protocol::FileState;
using protocol::Segment;
using test_support::corpus_required;
using test_support::find_source_files;
using test_support::FoundFile;
using test_support::python_library_roots;

struct Corpus {
  const char* name;
  std::vector<fs::path> roots;
  std::vector<std::string_view> extensions;
  // Files past this many bytes in all are sampled evenly.
  std::size_t byte_budget;
};

// The corpus files, sorted; every n-th of them when they exceed the budget.
std::vector<FoundFile> corpus_files(const Corpus& corpus) {
  std::vector<FoundFile> files = find_source_files(corpus.roots, corpus.extensions);
  std::size_t total = 0;
  for (const FoundFile& file : files) total += file.size;
  if (total <= corpus.byte_budget) return files;
  std::size_t step = (total + corpus.byte_budget - 1) / corpus.byte_budget;
  std::vector<FoundFile> sampled;
  for (std::size_t i = 0; i < files.size(); i += step) sampled.push_back(files[i]);
  return sampled;
}

std::vector<std::string> qualified_paths(const FileState& state) {
  std::vector<std::string> out;
  for (const Segment* segment : state.flatten_segments()) {
    out.push_back(segment->id ? segment->id->qualified_path : "-");
  }
  return out;
}

void segment_corpus(const Corpus& corpus) {
  std::vector<FoundFile> files = corpus_files(corpus);
  if (files.empty()) {
    if (corpus_required()) FAIL() << "no " << corpus.name << " corpus installed";
    GTEST_SKIP() << "no " << corpus.name << " corpus installed";
  }
  std::size_t segmented = 0;
  std::size_t failed = 0;
  std::size_t bytes = 0;
  double slowest = 0;
  std::string slowest_file;
  for (const auto& [path, size] : files) {
    // Files past the size limit are not parsed (a test of their own).
    if (size > kMaxTreeSitterBytes) continue;
    std::string content = test_support::read_text(path);
    if (!base::is_valid_utf8(content)) continue;
    std::string name = path.string();
    Language language = language_for_path(name);
    auto start = std::chrono::steady_clock::now();
    TreeSitterOutcome outcome = segment_with_tree_sitter(name, content, language, nullptr);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > slowest) {
      slowest = seconds;
      slowest_file = name;
    }
    bytes += content.size();
    if (auto* failure = std::get_if<TreeSitterFailure>(&outcome)) {
      // Top-level syntax errors are the grammar's verdict; a cut that does
      // not render back is ours.
      EXPECT_NE(failure->kind, TreeSitterFailure::Kind::FailedWith)
          << name << ": " << failure->message;
      EXPECT_NE(failure->kind, TreeSitterFailure::Kind::Unsupported) << name;
      ++failed;
      continue;
    }
    ++segmented;
    const FileState& state = std::get<FileState>(outcome);
    ASSERT_EQ(state.render(), content) << name;
    TreeSitterOutcome again = segment_with_tree_sitter(name, content, language, &state);
    ASSERT_TRUE(std::holds_alternative<FileState>(again)) << name;
    EXPECT_EQ(qualified_paths(std::get<FileState>(again)), qualified_paths(state)) << name;
  }
  std::printf("%s: %zu files segmented, %zu failed (syntax errors), %.1f MB; slowest %.3f s (%s)\n",
              corpus.name, segmented, failed, bytes / 1e6, slowest, slowest_file.c_str());
  // A grammar or rule breakage shows as most files failing.
  EXPECT_GE(segmented, 9 * (segmented + failed) / 10) << corpus.name;
}

constexpr std::size_t kBudget = 8'000'000;

TEST(SegmentCorpus, PythonStandardLibrary) {
  segment_corpus({"python", python_library_roots(), {".py"}, kBudget});
}

TEST(SegmentCorpus, RustCrates) {
  segment_corpus({"rust", {"/usr/share/cargo/registry"}, {".rs"}, kBudget});
}

TEST(SegmentCorpus, TypeScriptAndJavaScriptUnderNodeModules) {
  // Tests run in the source directory.
  segment_corpus({"typescript",
                  {"../../node_modules", "/usr/lib/node_modules", "/usr/share/nodejs"},
                  {".ts", ".tsx", ".js", ".jsx"},
                  kBudget});
}

constexpr const char* kSwigExamples = "/usr/share/doc/swig4.0-examples";

TEST(SegmentCorpus, GoModules) {
  segment_corpus({"go", {"/usr/share/gocode/src", kSwigExamples}, {".go"}, kBudget});
}

TEST(SegmentCorpus, JavaExamples) { segment_corpus({"java", {kSwigExamples}, {".java"}, kBudget}); }

TEST(SegmentCorpus, CSharpExamples) {
  segment_corpus({"csharp", {kSwigExamples}, {".cs"}, kBudget});
}

TEST(SegmentCorpus, PhpLibraries) {
  segment_corpus({"php", {"/usr/share/php", kSwigExamples}, {".php"}, kBudget});
}

TEST(SegmentCorpus, CssStyleSheets) {
  segment_corpus({"css",
                  {"../../node_modules", "/usr/share/nodejs", "/usr/share/javascript",
                   "/usr/share/doc/libjs-bootstrap4"},
                  {".css"},
                  kBudget});
}

TEST(SegmentCorpus, ScssStyleSheets) {
  segment_corpus({"scss", {"/usr/share/sass"}, {".scss"}, kBudget});
}

}  // namespace
}  // namespace norle::analysis
