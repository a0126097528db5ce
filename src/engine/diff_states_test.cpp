/*
 * Turns pairs of small file trees into operation lists and checks which operations come out, in
 * what order and with which hashes. Most tests go through the fixture's `diff`, which builds the
 * old state into `base_`, diffs the new contents against it and hands the operations back; the
 * expected hashes are then read from `base_`. Lookups therefore have to follow the `diff` they
 * belong to and come before the next one, which replaces the state. The tests near the end cover
 * whole files, files given by blob and state instead of bytes, and a refused path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_test_support.h"
#include "engine_test_support.h"
#include "norle/engine/diff.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/content_hash.h"
#include "states_test_support.h"

namespace norle::engine {
namespace {

using protocol::Operation;
using protocol::Segment;
using protocol::WorkstreamState;
using ::testing::ElementsAre;
using testing::fn_id;
using testing::summaries;
using O = Operation;

class DiffStatesTest : public testing::StoreTest {
 protected:
  // The operations from a state of `before` to `after`.
  std::vector<Operation> diff(const Contents& before, const Contents& after) {
    // Kept in the fixture rather than in a local, so that a test can look up old hashes after the
    // call. A second `diff` in the same test overwrites it.
    base_ = *state_from_files(before, store());
    base::Result<std::vector<Operation>> ops = diff_states(base_, after, store());
    EXPECT_TRUE(ops.ok()) << ops.error().to_string();
    // A failed diff is already recorded by the expectation above; the empty list only lets the
    // test run on without reading a missing value.
    return ops.ok() ? *ops : std::vector<Operation>{};
  }

  // The reference points into a file state owned by `base_`, so use it before the next `diff`
  // call. An unknown key makes `at` throw.
  const Segment& base_segment(const std::string& key, const protocol::SymbolId& id) {
    const Segment* s = base_.files.at(key)->find_segment(id);
    EXPECT_NE(s, nullptr) << id.label();
    return *s;
  }

  WorkstreamState base_;
};

// The blank line belongs to the function below it: the text of `b` is "\nfn b() {}\n", which is
// why expected texts in these tests start with a newline.
const std::string kTwoFns = "fn a() {}\n\nfn b() {}\n";

// Covers a file of leaf functions, one with a nested method, one that is not valid UTF-8 and one
// of plain text. An unchanged file must not reach the list of changed files, whichever way it
// would be compared there.
TEST_F(DiffStatesTest, EqualContentsGiveNothing) {
  const Contents contents = {{"a.rs", kTwoFns},
                             {"b.py", "class C:\n    def m(self):\n        return 1\n"},
                             {"c.bin", "\xFF\xFE"},
                             {"d.txt", "notes\n"}};
  EXPECT_THAT(diff(contents, contents), ElementsAre());
}

TEST_F(DiffStatesTest, ChangedBodyIsOneEditAgainstTheOldContentHash) {
  const std::vector<Operation> ops =
      diff({{"a.rs", kTwoFns}}, {{"a.rs", "fn a() {}\n\nfn b() { 2 }\n"}});
  ASSERT_THAT(summaries(ops), ElementsAre("SymbolEdit a.rs::b"));
  const auto& edit = std::get<O::SymbolEdit>(ops[0].v);
  // The hash is that of the old segment, not of the new text, so the edit is tied to the state it
  // was computed from.
  EXPECT_EQ(edit.base_hash, base_segment("a.rs", fn_id("a.rs", "b")).content_hash());
  EXPECT_EQ(edit.new_footer, std::nullopt);
  EXPECT_EQ(edit.seen_hash, std::nullopt);
  EXPECT_EQ(edit.new_text, "\nfn b() { 2 }\n");
}

// A change inside a method must name the method alone, and a change to the class line must not
// swallow the method's own edit.
TEST_F(DiffStatesTest, ContainersEditOnlyWhatChanged) {
  const std::string before =
      "class C:\n    def m(self):\n        return 1\n\n    def n(self):\n        return 2\n";
  const std::string body =
      "class C:\n    def m(self):\n        return 9\n\n    def n(self):\n        return 2\n";
  EXPECT_THAT(summaries(diff({{"a.py", before}}, {{"a.py", body}})),
              ElementsAre("SymbolEdit a.py::C.m"));

  // Compared with `before` again, not with `body`, so the method's change from 1 to 9 shows up a
  // second time beside the new class line.
  const std::string header =
      "class C(Base):\n    def m(self):\n        return 9\n\n    def n(self):\n        return 2\n";
  const std::vector<Operation> ops = diff({{"a.py", before}}, {{"a.py", header}});
  ASSERT_THAT(summaries(ops), ElementsAre("SymbolEdit a.py::C +footer", "SymbolEdit a.py::C.m"));
  const auto& edit = std::get<O::SymbolEdit>(ops[0].v);
  const Segment& old_class = base_segment("a.py", {"a.py", "C", protocol::SymbolKind::Class});
  // The class edit carries the body hash, whereas the leaf edit in the test above is checked
  // against `content_hash`.
  EXPECT_EQ(edit.base_hash, old_class.compute_body_hash());
  EXPECT_TRUE(edit.new_text.starts_with("class C(Base):")) << edit.new_text;
}

// Neighbouring new functions share a single add: its text holds both `x` and `y`, and its anchor
// is `a`, the last kept symbol before them.
TEST_F(DiffStatesTest, InsertedFunctionsBecomeOneAddAfterTheLastKept) {
  const std::vector<Operation> ops =
      diff({{"a.rs", kTwoFns}}, {{"a.rs", "fn a() {}\n\nfn x() {}\n\nfn y() {}\n\nfn b() {}\n"}});
  ASSERT_EQ(ops.size(), 1u) << ::testing::PrintToString(summaries(ops));
  const auto& add = std::get<O::SymbolAdd>(ops[0].v);
  EXPECT_EQ(add.after, fn_id("a.rs", "a"));
  EXPECT_EQ(add.parent, std::nullopt);
  EXPECT_NE(add.text.find("fn x() {}"), std::string::npos) << add.text;
  EXPECT_NE(add.text.find("fn y() {}"), std::string::npos) << add.text;

  // With no kept symbol ahead of the insertion there is nothing to anchor to, so `after` stays
  // empty.
  const std::vector<Operation> top = diff({{"a.rs", kTwoFns}}, {{"a.rs", "fn x() {}\n" + kTwoFns}});
  ASSERT_EQ(top.size(), 1u) << ::testing::PrintToString(summaries(top));
  EXPECT_EQ(std::get<O::SymbolAdd>(top[0].v).after, std::nullopt);
}

// Going from a, b to b, a needs just one move: `b` goes to the front, shown as "after -", and `a`
// stays where it is.
TEST_F(DiffStatesTest, SwappedFunctionsMoveOne) {
  const std::vector<Operation> ops =
      diff({{"a.rs", "fn a() {}\nfn b() {}\n"}}, {{"a.rs", "fn b() {}\nfn a() {}\n"}});
  ASSERT_THAT(summaries(ops), ElementsAre("SymbolMove a.rs::b to a.rs after -"));
  // These sources have no blank line between the functions, so the text of `b` is exactly this
  // string and its hash can be computed directly.
  EXPECT_EQ(std::get<O::SymbolMove>(ops[0].v).base_hash,
            protocol::hash_normalized_text("fn b() {}\n"));
}

// The recursive call changes along with the declaration in the first case, and the result still
// counts as a pure rename. In the second case the body also goes from 1 to 2, which makes it a
// removal and an add.
TEST_F(DiffStatesTest, RenamesAreRecognisedOnlyWithoutOtherChanges) {
  const std::vector<Operation> ops =
      diff({{"a.rs", "fn a() {}\n\nfn old(n: u8) -> u8 { old(n) }\n"}},
           {{"a.rs", "fn a() {}\n\nfn longer(n: u8) -> u8 { longer(n) }\n"}});
  ASSERT_THAT(summaries(ops), ElementsAre("SymbolRename a.rs::old -> longer"));
  const auto& rename = std::get<O::SymbolRename>(ops[0].v);
  EXPECT_EQ(rename.base_hash, base_segment("a.rs", fn_id("a.rs", "old")).compute_body_hash());
  EXPECT_EQ(rename.new_text, "\nfn longer(n: u8) -> u8 { longer(n) }\n");

  EXPECT_THAT(summaries(diff({{"a.rs", "fn a() {}\n\nfn old() { 1 }\n"}},
                             {{"a.rs", "fn a() {}\n\nfn new() { 2 }\n"}})),
              ElementsAre("SymbolRemove a.rs::old",
                          "SymbolAdd a.rs in - after a.rs::a: \nfn new() { 2 }\n"));
}

// Moves are matched by exact segment text. The blank line before `moved` is part of that text, so
// it has to be present in both files for the cut and the paste to pair up.
TEST_F(DiffStatesTest, LeafCutAndPastedIntoAnotherFileIsOneMove) {
  const Contents before = {{"a.rs", "fn a() {}\n\nfn moved() { 42 }\n"}, {"b.rs", "fn b() {}\n"}};
  const Contents after = {{"a.rs", "fn a() {}\n"}, {"b.rs", "fn b() {}\n\nfn moved() { 42 }\n"}};
  const std::vector<Operation> ops = diff(before, after);
  ASSERT_THAT(summaries(ops), ElementsAre("SymbolMove a.rs::moved to b.rs after b.rs::b"));
  EXPECT_EQ(std::get<O::SymbolMove>(ops[0].v).base_hash,
            base_segment("a.rs", fn_id("a.rs", "moved")).compute_body_hash());

  // The same text cut twice: removed and added instead.
  const Contents twice_before = {{"a.rs", "fn a() {}\n\nfn moved() { 42 }\n"},
                                 {"b.rs", "fn b() {}\n"},
                                 {"c.rs", "fn c() {}\n\nfn moved() { 42 }\n"}};
  const Contents twice_after = {{"a.rs", "fn a() {}\n"},
                                {"b.rs", "fn b() {}\n\nfn moved() { 42 }\n"},
                                {"c.rs", "fn c() {}\n"}};
  // The text now has two sources, `a.rs` and `c.rs`, so the matching skips it instead of picking
  // one: two removals and one add into `b.rs`. Only the counts are checked, not the order.
  const std::vector<std::string> lines = summaries(diff(twice_before, twice_after));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("SymbolRemove"); }),
            2)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("SymbolAdd b.rs"); }),
            1)
      << ::testing::PrintToString(lines);
}

// Fixes the order of the groups: file moves, then changed files by key, then deletions, then
// creations by key. `m.rs` gets no deletion because it is the source of a move. A lone \xC3 at the
// end of `t.rs` is an incomplete UTF-8 sequence, so that file is replaced whole instead of edited
// by symbol.
TEST_F(DiffStatesTest, FilesMovedCreatedDeletedAndReplaced) {
  const Contents before = {{"a.rs", kTwoFns},      {"gone.txt", "bye\n"},
                           {"img.bin", "\xFF"},    {"m.rs", "fn m() {}\n"},
                           {"notes.txt", "one\n"}, {"t.rs", "fn t() {}\n"}};
  const Contents after = {
      {"a.rs", kTwoFns},          {"img.bin", "\xFE"},    {"moved/m.rs", "fn m() {}\n"},
      {"new.bin", "\x00\xFF"},    {"new.txt", "hello\n"}, {"notes.txt", "two\n"},
      {"t.rs", "fn t() {}\n\xC3"}};
  const std::vector<Operation> ops = diff(before, after);
  EXPECT_THAT(summaries(ops),
              ElementsAre("FileMove m.rs -> moved/m.rs", "FileDelete img.bin", "FileCreate img.bin",
                          "SymbolEdit notes.txt::<file>", "FileDelete t.rs", "FileCreate t.rs",
                          "FileDelete gone.txt", "FileCreate new.bin", "FileCreate new.txt"));
  for (const Operation& op : ops) {
    if (const auto* create = std::get_if<O::FileCreate>(&op.v)) {
      // Created files carry their bytes through the blob alone; the inline content stays empty,
      // and the blob must already be in the store when the diff returns.
      EXPECT_EQ(create->content, "");
      ASSERT_TRUE(create->blob.has_value());
      EXPECT_TRUE(*get_blob(store(), *create->blob)) << create->path;
      EXPECT_EQ(**get_blob(store(), *create->blob), after.at(create->path));
    }
    if (const auto* del = std::get_if<O::FileDelete>(&op.v)) {
      EXPECT_EQ(del->base_hash, base_.files.at(del->path)->hash());
    }
    if (const auto* edit = std::get_if<O::SymbolEdit>(&op.v)) {
      // A plain text file has no symbols to compare, so its edit targets the file symbol, with the
      // whole new text and the hash of the whole old file.
      EXPECT_EQ(edit->id, file_symbol_id("notes.txt"));
      EXPECT_EQ(edit->new_text, "two\n");
      EXPECT_EQ(edit->base_hash, base_.files.at("notes.txt")->hash());
    }
  }
  // Deleted files before the first and after the last kept key.
  EXPECT_THAT(summaries(diff({{"a.txt", "a\n"}, {"m.rs", kTwoFns}, {"z.txt", "z\n"}},
                             {{"m.rs", kTwoFns}, {"n.txt", "n\n"}})),
              ElementsAre("FileDelete a.txt", "FileDelete z.txt", "FileCreate n.txt"));
  // Moved and edited: deleted and created.
  EXPECT_THAT(summaries(diff({{"m.rs", "fn m() {}\n"}}, {{"n.rs", "fn m() { 1 }\n"}})),
              ElementsAre("FileDelete m.rs", "FileCreate n.rs"));
}

// Every choice of files given by what they hold (stored blob and state)
// rather than by bytes gives the operations of the bytes: creations, files
// the base holds, a move's target and a file the base lacks alike.
TEST_F(DiffStatesTest, FilesGivenByWhatTheyHoldDiffAsTheirBytes) {
  const Contents before = {{"a.rs", kTwoFns},      {"gone.txt", "bye\n"},
                           {"img.bin", "\xFF"},    {"m.rs", "fn m() {}\n"},
                           {"notes.txt", "one\n"}, {"t.rs", "fn t() {}\n"}};
  const Contents after = {{"a.rs", kTwoFns},
                          {"img.bin", "\xFE"},
                          {"moved/m.rs", "fn m() {}\n"},
                          {"new.bin", "\x00\xFF"},
                          {"new.txt", "hello\n"},
                          {"notes.txt", "two\n"},
                          {"t.rs", "fn t() {}\n\xC3"},
                          {"z.py", "def z():\n    pass\n"}};
  // This call also leaves the state of `before` in `base_`, which each round of the loop below
  // diffs against.
  const std::vector<Operation> expected = diff(before, after);
  const std::vector<std::string> keys = [&] {
    std::vector<std::string> all;
    for (const auto& [key, bytes] : after) all.push_back(key);
    return all;
  }();
  // Bit i of `chosen` decides how file i is passed. Eight keys give 256 rounds: 0 passes all files
  // as bytes, 5 (binary 101) passes the first and third as known files, and 255 leaves `views`
  // empty.
  for (unsigned chosen = 0; chosen < (1u << keys.size()); ++chosen) {
    ContentViews views;
    KnownFiles known;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string& bytes = after.at(keys[i]);
      if ((chosen >> i & 1) == 0) {
        views.emplace(keys[i], bytes);
        continue;
      }
      // The blob is stored first because its hash goes into both the file state and the
      // `KnownFile`, and a creation takes its blob straight from there.
      const protocol::Hash blob = *put_blob(store(), bytes);
      known.emplace(
          keys[i],
          KnownFile{*shared_file_state_from_content(nullptr, keys[i], bytes, store(), blob), blob});
    }
    base::Result<std::vector<Operation>> ops = diff_views(base_, views, known, store());
    ASSERT_TRUE(ops.ok()) << ops.error().to_string();
    // Compares whole operations rather than summaries, so hashes, blobs and order have to agree as
    // well. The printed number identifies the failing choice by its bits.
    EXPECT_EQ(*ops, expected) << "known files chosen: " << chosen;
  }
}

// The path climbs above the root: `a/..` returns to it and the second `..` leaves it. The error
// comes from making the keys canonical, before files are compared, and only its prefix is checked.
TEST_F(DiffStatesTest, RefusedPathEndsTheDiff) {
  base::Result<std::vector<Operation>> ops =
      diff_states(WorkstreamState::from_files({}), {{"a/../../b", "x"}}, store());
  ASSERT_FALSE(ops.ok());
  EXPECT_TRUE(testing::apply_text(ops.error()).starts_with("invalid path: a/../../b: "));
}

}  // namespace
}  // namespace norle::engine
