// Concurrent edits of real source files: two sides edit, rename, remove or
// add after different top-level symbols of the same files (never
// neighbours). Carrying one
// side's operations onto the other's state and applying them gives the
// merge of both edits, whichever side is carried onto which.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

#include "corpus_test_support.h"
#include "diff_test_support.h"
#include "norle/engine/apply.h"
#include "norle/engine/carry.h"
#include "norle/engine/diff.h"
#include "norle/engine/tree.h"

namespace norle::engine {
namespace {

using protocol::Operation;
using protocol::Segment;
using protocol::WorkstreamState;

constexpr std::size_t kCarryFilesPerCorpus = 30;
constexpr std::uintmax_t kCarryMaxFileBytes = 12'000;

// What one side does to one top-level segment.
enum class Edit { None, Body, Rename, Remove, AddAfter };

struct FileEdits {
  std::vector<Edit> ours;
  std::vector<Edit> theirs;
};

std::string with_edits(const std::vector<Segment>& top, const std::vector<Edit>& a,
                       const std::vector<Edit>& b) {
  std::string out;
  for (std::size_t i = 0; i < top.size(); ++i) {
    const Edit e = a[i] != Edit::None ? a[i] : b[i];
    Segment s = top[i];
    const std::string name(s.id ? symbol_leaf_name(s.id->qualified_path) : "");
    switch (e) {
      case Edit::Remove:
        continue;
      case Edit::Body:
        s.text.insert(s.text.find_last_of("abcdefghijklmnopqrstuvwxyz") + 1, "_n");
        break;
      case Edit::Rename:
        s.text = replace_identifier(s.text, name, name + "_renamed");
        break;
      default:
        break;
    }
    s.render_into(out);
    if (e == Edit::AddAfter) out += replace_identifier(s.text, name, name + "_added");
  }
  return out;
}

// A named leaf whose text holds its name as a whole identifier (so a
// rename or a renamed copy reads differently) and a small letter.
bool editable(const Segment& s) {
  if (s.kind != protocol::SegmentKind::Symbol || !s.children.empty() || !s.id) return false;
  const std::string name(symbol_leaf_name(s.id->qualified_path));
  return !name.empty() && s.text.find_last_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos &&
         replace_identifier(s.text, name, name + "_x") != s.text;
}

class CarryPropertyTest : public testing::StoreTest {
 protected:
  void check(const testing::Corpus& corpus) {
    const Contents contents =
        testing::sample_contents(corpus, kCarryFilesPerCorpus, kCarryMaxFileBytes);
    if (contents.empty()) GTEST_SKIP() << "no " << corpus.name << " corpus installed";
    const WorkstreamState base = *state_from_files(contents, store());

    // Two to four different top-level symbols of each file, shared out.
    std::mt19937_64 rng(7);
    Contents ours = contents, theirs = contents, merged = contents;
    for (const auto& [key, file] : base.files) {
      std::vector<std::size_t> candidates;
      for (std::size_t i = 0; i < file->segments.size(); ++i) {
        if (editable(file->segments[i])) candidates.push_back(i);
      }
      // Never neighbours: a symbol's diff anchors on the segment before it,
      // which the other side then leaves alone too.
      std::shuffle(candidates.begin(), candidates.end(), rng);
      std::vector<std::size_t> chosen;
      for (std::size_t c : candidates) {
        if (chosen.size() == 2 + rng() % 3) break;
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](std::size_t o) { return c + 1 >= o && c <= o + 1; })) {
          chosen.push_back(c);
        }
      }
      candidates = std::move(chosen);
      if (candidates.size() < 2) continue;
      FileEdits edits{std::vector<Edit>(file->segments.size(), Edit::None),
                      std::vector<Edit>(file->segments.size(), Edit::None)};
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        auto& side = k % 2 == 0 ? edits.ours : edits.theirs;
        side[candidates[k]] = static_cast<Edit>(1 + rng() % 4);
      }
      const std::vector<Edit> none(file->segments.size(), Edit::None);
      ours[key] = with_edits(file->segments, edits.ours, none);
      theirs[key] = with_edits(file->segments, none, edits.theirs);
      merged[key] = with_edits(file->segments, edits.ours, edits.theirs);
    }

    const std::vector<Operation> our_ops = *diff_states(base, ours, store());
    const std::vector<Operation> their_ops = *diff_states(base, theirs, store());
    const WorkstreamState our_state = *apply_ops(base, our_ops, store());
    const WorkstreamState their_state = *apply_ops(base, their_ops, store());

    // Each side's operations carried onto the other's result.
    std::set<std::string> conflicted;
    auto carried_onto = [&](const std::vector<Operation>& ops, const WorkstreamState& onto) {
      const CarryOutcome carried = carry_ops(ops, base, onto);
      for (const auto& note : carried.conflicts) conflicted.insert(note.symbol.file);
      base::Result<WorkstreamState> applied = apply_ops(onto, carried.ops, store());
      EXPECT_TRUE(applied.ok()) << testing::apply_text(applied.error()) << "\n"
                                << ::testing::PrintToString(testing::summaries(carried.ops));
      return applied.ok() ? *state_contents(*applied, store()) : Contents{};
    };
    const Contents one = carried_onto(our_ops, their_state);
    const Contents other = carried_onto(their_ops, our_state);
    std::size_t compared = 0, as_merged = 0;
    for (const auto& [key, bytes] : merged) {
      if (conflicted.contains(key)) continue;
      ++compared;
      EXPECT_EQ(one.at(key), other.at(key)) << key;
      EXPECT_EQ(one.at(key), bytes) << key;
      if (one.at(key) == bytes) ++as_merged;
    }
    // Edits of different symbols rarely conflict: only where the segmenter
    // reads an edited file differently (a whole-file fallback, say).
    EXPECT_LE(conflicted.size() * 10, merged.size());
    std::printf("%s: %zu files, %zu with conflicts, %zu alike both ways, %zu of them as merged\n",
                corpus.name, merged.size(), conflicted.size(), compared, as_merged);
  }
};

TEST_F(CarryPropertyTest, PythonStandardLibrary) { check(testing::python_corpus()); }
TEST_F(CarryPropertyTest, RustCrates) { check(testing::rust_corpus()); }
TEST_F(CarryPropertyTest, TypeScriptAndJavaScript) { check(testing::typescript_corpus()); }

}  // namespace
}  // namespace norle::engine
