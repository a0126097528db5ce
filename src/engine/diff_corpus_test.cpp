// Properties of the diff over real source files (corpus_test_support.h),
// when they are installed. A state diffed against its own contents gives
// nothing; one function body edited gives exactly one SymbolEdit naming
// that function.
#include <gtest/gtest.h>

#include <chrono>

#include "corpus_test_support.h"
#include "diff_test_support.h"
#include "norle/engine/diff.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolKind;
using protocol::WorkstreamState;

constexpr std::size_t kDiffFilesPerCorpus = 250;
constexpr std::size_t kDiffMaxFileBytes = 60'000;

// A statement before the closing brace of a braced body.
std::string edit_braced(const std::string& text) {
  const auto brace = text.rfind('}');
  if (brace == std::string::npos) return text;
  return text.substr(0, brace) + " ;norle_probe(); " + text.substr(brace);
}

// A statement after the last line of an indented body, at its indentation.
std::string edit_indented(const std::string& text) {
  std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return text;
  const std::size_t line = text.rfind('\n', end);
  const std::size_t start = line == std::string::npos ? 0 : line + 1;
  const std::size_t indent = text.find_first_not_of(" \t", start) - start;
  return text.substr(0, end + 1) + "\n" + text.substr(start, indent) + "norle_probe()" +
         text.substr(end + 1);
}

bool is_function(const Segment& s) {
  return s.children.empty() && s.id &&
         (s.id->kind == SymbolKind::Function || s.id->kind == SymbolKind::Method);
}

// Whether `after` differs from `before` only in the text of segment `edited`
// (a pre-order position), every id and the tree's shape the same.
bool only_segment_changed(const FileState& before, const FileState& after, std::size_t edited) {
  const auto a = before.flatten_segments();
  const auto b = after.flatten_segments();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i]->id != b[i]->id || a[i]->kind != b[i]->kind ||
        a[i]->children.size() != b[i]->children.size() || a[i]->footer != b[i]->footer) {
      return false;
    }
    if ((a[i]->text == b[i]->text) != (i != edited)) return false;
  }
  return true;
}

class DiffCorpusTest : public testing::StoreTest {
 protected:
  // `edit_body` inserts a statement into a function body; none for data
  // files.
  void check(const testing::Corpus& corpus, std::string (*edit_body)(const std::string& text)) {
    const auto start = std::chrono::steady_clock::now();
    const Contents contents =
        testing::sample_contents(corpus, kDiffFilesPerCorpus, kDiffMaxFileBytes);
    if (contents.empty()) {
      if (test_support::corpus_required()) FAIL() << "no " << corpus.name << " corpus installed";
      GTEST_SKIP() << "no " << corpus.name << " corpus installed";
    }
    const WorkstreamState state = *state_from_files(contents, store());
    base::Result<std::vector<Operation>> same = diff_states(state, contents, store());
    ASSERT_TRUE(same.ok()) << same.error().to_string();
    EXPECT_TRUE(same->empty()) << ::testing::PrintToString(testing::summaries(*same));

    std::size_t edited = 0;
    std::size_t unsuitable = 0;
    for (const auto& [key, file] : state.files) {
      // Equal trees diff to nothing whatever the file's shape.
      std::vector<Operation> none;
      diff_segments(file->segments, file->segments, key, std::nullopt, {}, {}, none);
      EXPECT_TRUE(none.empty()) << key;

      if (!edit_body) continue;
      const auto flat = file->flatten_segments();
      std::vector<std::size_t> functions;
      for (std::size_t i = 0; i < flat.size(); ++i) {
        if (is_function(*flat[i])) functions.push_back(i);
      }
      if (functions.empty()) continue;
      const std::size_t target = functions[functions.size() / 2];
      const Segment& segment = *flat[target];
      FileState copy = *file;
      const_cast<Segment*>(copy.flatten_segments()[target])->text = edit_body(segment.text);
      Contents changed = contents;
      changed[key] = copy.render();
      // Only edits the segmenter reads back as that one body count.
      if (!only_segment_changed(*file, segment_for_path(key, changed[key], file.get()), target)) {
        ++unsuitable;
        continue;
      }
      base::Result<std::vector<Operation>> ops = diff_states(state, changed, store());
      ASSERT_TRUE(ops.ok()) << ops.error().to_string();
      ASSERT_EQ(ops->size(), 1u) << key << ": "
                                 << ::testing::PrintToString(testing::summaries(*ops));
      const auto* edit = std::get_if<Operation::SymbolEdit>(&(*ops)[0].v);
      ASSERT_NE(edit, nullptr) << key << ": " << testing::summary((*ops)[0]);
      EXPECT_EQ(edit->id, *segment.id) << key;
      EXPECT_EQ(edit->base_hash, segment.content_hash()) << key;
      ++edited;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu files, %zu body edits, %zu edits not read back as one body; %.1f s\n",
                corpus.name, state.files.size(), edited, unsuitable, seconds);
    if (edit_body) {
      EXPECT_GE(edited, 2 * unsuitable) << "the edit generator misfires";
    }
  }
};

TEST_F(DiffCorpusTest, PythonStandardLibrary) { check(testing::python_corpus(), edit_indented); }

TEST_F(DiffCorpusTest, RustCrates) { check(testing::rust_corpus(), edit_braced); }

TEST_F(DiffCorpusTest, TypeScriptAndJavaScript) {
  check(testing::typescript_corpus(), edit_braced);
}

TEST_F(DiffCorpusTest, Json) { check(testing::json_corpus(), nullptr); }

}  // namespace
}  // namespace norle::engine
