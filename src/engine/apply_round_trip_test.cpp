// The round trip over real source files: for generated edits of a state B
// into contents C (bodies changed, symbols added, removed, renamed, moved
// within and between files, files created, deleted and moved),
// apply_ops(B, diff_states(B, C)) holds exactly the files of C, byte for
// byte.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "corpus_test_support.h"
#include "diff_test_support.h"
#include "norle/engine/apply.h"
#include "norle/engine/diff.h"
#include "norle/engine/tree.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Operation;
using protocol::Segment;
using protocol::WorkstreamState;

constexpr std::size_t kFilesPerCorpus = 24;
constexpr std::size_t kMaxFileBytes = 12'000;
constexpr int kRounds = 6;
constexpr int kEditsPerRound = 8;

bool is_named_leaf(const Segment& s) {
  return s.children.empty() && s.id && s.kind == protocol::SegmentKind::Symbol;
}

// Makes the contents C of one round from the files of B.
class EditMaker {
 public:
  EditMaker(const WorkstreamState& base, const Contents& contents, std::uint64_t seed)
      : base_(base), contents_(contents), rng_(seed) {
    for (const auto& [key, file] : base.files) keys_.push_back(key);
  }

  Contents make(int edits) {
    for (int i = 0; i < edits; ++i) edit_once();
    return contents_;
  }

 private:
  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

  // A file of B not edited yet in this round, as a copy; none when all are.
  std::optional<FileState> take_file() {
    for (int tries = 0; tries < 20; ++tries) {
      const std::string& key = keys_[below(keys_.size())];
      if (used_.insert(key).second) return *base_.files.at(key);
    }
    return std::nullopt;
  }

  void put(const FileState& file) { contents_[file.path] = file.render(); }

  // Index paths of the leaf symbols of `file`, at any depth.
  static std::vector<IndexPath> leaves(const std::vector<Segment>& list, IndexPath at = {}) {
    std::vector<IndexPath> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      at.push_back(i);
      if (is_named_leaf(list[i])) out.push_back(at);
      for (IndexPath& p : leaves(list[i].children, at)) out.push_back(std::move(p));
      at.pop_back();
    }
    return out;
  }

  void edit_once() {
    std::optional<FileState> file = take_file();
    if (!file) return;
    std::vector<IndexPath> named = leaves(file->segments);
    std::vector<Segment>& top = file->segments;
    switch (below(9)) {
      case 0:  // a body changed: a word grows
        if (named.empty()) break;
        if (Segment& s = segment_at_path_mut(top, named[below(named.size())]);
            s.text.find_last_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
          s.text.insert(s.text.find_last_of("abcdefghijklmnopqrstuvwxyz") + 1, "_n");
        }
        put(*file);
        break;
      case 1: {  // a symbol added: a copy under a new name after the original
        if (named.empty()) break;
        const IndexPath& at = named[below(named.size())];
        Segment copy = segment_at_path(top, at);
        const std::string name(symbol_leaf_name(copy.id->qualified_path));
        copy.text = replace_identifier(copy.text, name, name + "_added");
        auto& list = children_at_path(top, IndexPath(at.begin(), at.end() - 1));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at.back()) + 1, std::move(copy));
        put(*file);
        break;
      }
      case 2: {  // a segment removed
        if (top.size() < 2) break;
        top.erase(top.begin() + static_cast<std::ptrdiff_t>(below(top.size())));
        put(*file);
        break;
      }
      case 3: {  // a symbol renamed
        if (named.empty()) break;
        Segment& s = segment_at_path_mut(top, named[below(named.size())]);
        const std::string name(symbol_leaf_name(s.id->qualified_path));
        s.text = replace_identifier(s.text, name, name + "_renamed");
        put(*file);
        break;
      }
      case 4: {  // two neighbours swapped
        if (top.size() < 2) break;
        const std::size_t i = below(top.size() - 1);
        std::swap(top[i], top[i + 1]);
        put(*file);
        break;
      }
      case 5: {  // a top-level symbol cut and pasted at the end of another file
        std::optional<FileState> other = take_file();
        std::vector<std::size_t> movable;
        for (std::size_t i = 0; i < top.size(); ++i) {
          if (is_named_leaf(top[i])) movable.push_back(i);
        }
        if (!other || movable.empty()) break;
        const std::size_t i = movable[below(movable.size())];
        other->segments.push_back(top[i]);
        top.erase(top.begin() + static_cast<std::ptrdiff_t>(i));
        put(*file);
        put(*other);
        break;
      }
      case 6:  // a file deleted
        contents_.erase(file->path);
        break;
      case 7:  // a file moved, sometimes edited too
        contents_.erase(file->path);
        if (below(2) == 0 && !top.empty()) top.pop_back();
        file->path = "moved/" + file->path;
        put(*file);
        break;
      case 8:  // a file created from another's text
        file->path = "new/" + file->path;
        put(*file);
        break;
    }
  }

  const WorkstreamState& base_;
  Contents contents_;
  std::mt19937_64 rng_;
  std::vector<std::string> keys_;
  std::set<std::string> used_;
};

class ApplyRoundTripTest : public testing::StoreTest {
 protected:
  void check(const testing::Corpus& corpus) {
    const Contents contents = testing::sample_contents(corpus, kFilesPerCorpus, kMaxFileBytes);
    if (contents.size() < 2) {
      if (test_support::corpus_required()) FAIL() << "no " << corpus.name << " corpus installed";
      GTEST_SKIP() << "no " << corpus.name << " corpus installed";
    }
    const WorkstreamState base = *state_from_files(contents, store());
    for (int round = 0; round < kRounds; ++round) {
      const Contents target = EditMaker(base, contents, round).make(kEditsPerRound);
      base::Result<std::vector<Operation>> ops = diff_states(base, target, store());
      ASSERT_TRUE(ops.ok()) << ops.error().to_string();
      base::Result<WorkstreamState> applied = apply_ops(base, *ops, store());
      ASSERT_TRUE(applied.ok()) << "round " << round << ": " << testing::apply_text(applied.error())
                                << "\n"
                                << ::testing::PrintToString(testing::summaries(*ops));
      const Contents got = *state_contents(*applied, store());
      ASSERT_EQ(got.size(), target.size()) << "round " << round;
      for (const auto& [key, bytes] : target) {
        ASSERT_TRUE(got.contains(key)) << key;
        ASSERT_EQ(got.at(key), bytes) << "round " << round << ": " << key << "\n"
                                      << ::testing::PrintToString(testing::summaries(*ops));
      }
      for (const auto& [key, file] : applied->files) {
        for (const Segment* s : file->flatten_segments()) {
          if (s->id) {
            EXPECT_FALSE(s->id->qualified_path.starts_with("<new:")) << key;
          }
        }
      }
    }
  }
};

TEST_F(ApplyRoundTripTest, PythonStandardLibrary) { check(testing::python_corpus()); }
TEST_F(ApplyRoundTripTest, RustCrates) { check(testing::rust_corpus()); }
TEST_F(ApplyRoundTripTest, TypeScriptAndJavaScript) { check(testing::typescript_corpus()); }
TEST_F(ApplyRoundTripTest, Json) { check(testing::json_corpus()); }

}  // namespace
}  // namespace norle::engine
