/*
 * Checks how one symbol moves from the disk text into a view, how a name finds its symbol, and how
 * a file's disk text merges with a head. Each text is made from kShape by small replacements, so
 * an expected result is the base or head text with just the edits that should arrive. The
 * resolve_add_target tests change one view in place, so within a test the order of adds matters.
 * The merge tests build file states on one another, so that unchanged symbols keep their ids, and
 * then compare both the conflicts and the bytes.
 */
#include "norle/store/checkout/symbol_merge.h"

#include <gtest/gtest.h>

#include "norle/engine/tree.h"
#include "symbol_merge_test_support.h"

namespace norle::store {
namespace {

using engine::Contents;
using protocol::SymbolId;
using protocol::SymbolKind;
using testing::replaced;

constexpr std::string_view kPath = "src/shape.rs";
constexpr std::string_view kBase = testing::kShape;

// Must match the method in kShape byte for byte, because replaced() searches for it as plain text
// and fails the test when it is not found.
constexpr std::string_view kArea0 = "    fn area(&self) -> u32 {\n        0\n    }\n";
constexpr std::string_view kArea10 = "    fn area(&self) -> u32 {\n        10\n    }\n";
constexpr std::string_view kHelper = "fn helper() -> u32 {\n    2\n}\n";

// Starts each test with the view equal to the base, so any difference in the view afterwards comes
// from an add.
class ResolveAddTargetTest : public testing::StatesTest {
 protected:
  void SetUp() override {
    // Has to run first: it opens store_, which state() writes to and add() dereferences.
    StatesTest::SetUp();
    base_ = state({{std::string(kPath), std::string(kBase)}});
    view_ = {{std::string(kPath), std::string(kBase)}};
  }

  // Passes view_ itself, so a later add in the same test sees what the earlier ones left there.
  base::Status add(const Contents& disk, std::string_view name) {
    return resolve_add_target(*store_, base_, view_, disk, kPath, name);
  }

  protocol::WorkstreamState base_;
  Contents view_;
};

TEST_F(ResolveAddTargetTest, SymbolTargetsTakeOnlyThatSymbolFromDisk) {
  const std::string extra = "\n    fn extra(&self) -> u32 {\n        3\n    }\n";
  const std::string perimeter = "\n    fn perimeter(&self) -> u32 {\n        4\n    }\n";
  // Disk differs from the view in four places: area returns 10, extra and perimeter are new, and
  // helper returns 20. Each add below should bring over exactly one of them.
  std::string disk_text =
      replaced(std::string(kBase), kArea0, std::string(kArea10) + extra + perimeter);
  disk_text = replaced(disk_text, "    2\n", "    20\n");
  const Contents disk{{std::string(kPath), disk_text}};

  // A new method goes right after the nearest preceding method on disk
  // that the view also has (extra is new too); the other edits on disk
  // stay out.
  ASSERT_TRUE(add(disk, "Shape::perimeter").ok());
  EXPECT_EQ(view_.at(std::string(kPath)),
            replaced(std::string(kBase), kArea0, std::string(kArea0) + perimeter));
  // Now perimeter is in the view as well, yet extra still goes between area and perimeter, since
  // its place follows from what precedes it on disk and not from the order of the adds.
  ASSERT_TRUE(add(disk, "Shape::extra").ok());
  EXPECT_EQ(view_.at(std::string(kPath)),
            replaced(std::string(kBase), kArea0, std::string(kArea0) + extra + perimeter));
  // A short name that one symbol has finds it.
  ASSERT_TRUE(add(disk, "area").ok());
  // After three adds only helper is still old, so the expected text is the disk text with 20
  // turned back into 2. The last add closes that gap and the view equals the disk.
  EXPECT_EQ(view_.at(std::string(kPath)), replaced(disk_text, "    20\n", "    2\n"));
  ASSERT_TRUE(add(disk, "helper").ok());
  EXPECT_EQ(view_.at(std::string(kPath)), disk_text);
}

// On disk nothing stands before first, so there is no sibling to put it after and it lands ahead
// of the struct.
TEST_F(ResolveAddTargetTest, NewSymbolWithoutAKnownEarlierSiblingGoesFirst) {
  const std::string first = "fn first() -> u32 {\n    7\n}\n";
  std::string disk_text = first + std::string(kBase);
  ASSERT_TRUE(add({{std::string(kPath), disk_text}}, "first").ok());
  EXPECT_EQ(view_.at(std::string(kPath)), disk_text);
}

TEST_F(ResolveAddTargetTest, WhatDiskNoLongerHasLeavesTheView) {
  // The blank line before a symbol is part of it.
  const std::string without_helper = replaced(std::string(kBase), "\n" + std::string(kHelper), "");
  // Naming a symbol that is gone from disk is a deletion as long as the view still has it; only a
  // name found in neither place is refused.
  ASSERT_TRUE(add({{std::string(kPath), without_helper}}, "helper").ok());
  EXPECT_EQ(view_.at(std::string(kPath)), without_helper);

  ASSERT_TRUE(add({{std::string(kPath), "whole\n"}}, "<file>").ok());
  EXPECT_EQ(view_.at(std::string(kPath)), "whole\n");
  ASSERT_TRUE(add({}, "<file>").ok());
  EXPECT_FALSE(view_.contains(std::string(kPath)));
}

TEST_F(ResolveAddTargetTest, RefusalsLeaveTheViewAsItWas) {
  // Swapping helper for a second impl leaves two methods with the short name area, Shape::area and
  // Circle::area.
  const std::string two_areas =
      replaced(std::string(kBase), kHelper,
               "impl Circle {\n    fn area(&self) -> u32 {\n        3\n    }\n}\n");
  // Here the impl around side is itself missing from the view, so there is no scope to insert the
  // method into.
  const std::string new_scope =
      std::string(kBase) + "\nimpl Square {\n    fn side(&self) -> u32 {\n        5\n    }\n}\n";
  const struct {
    std::string path;
    Contents view;
    std::string disk;
    std::string name;
    std::string error;
  } cases[] = {
      {"src/new.rs",
       {},
       "fn f() {}\n",
       "f",
       "'src/new.rs' is not in your view yet; add the whole file with 'norle add src/new.rs'."},
      {"img.bin",
       {{"img.bin", "\xff\xfe\x00"}},
       "\xff",
       "f",
       "'img.bin' is not split into symbols (opaque, binary or unparseable); add the whole "
       "file instead."},
      {std::string(kPath), view_, std::string(kBase), "nothing",
       "symbol 'nothing' not found in 'src/shape.rs' (on disk or in your view)"},
      // The short name of two symbols and the exact path of none.
      {std::string(kPath),
       {{std::string(kPath), two_areas}},
       two_areas,
       "area",
       "symbol 'area' not found in 'src/shape.rs' (on disk or in your view)"},
      {std::string(kPath), view_, new_scope, "Square::side",
       "the scope of 'Square::side' is new too; add its enclosing symbol or the whole file"},
  };
  for (const auto& c : cases) {
    // Works on a copy, so that c.view stays as the untouched text to compare with after the
    // refusal.
    Contents view = c.view;
    const base::Status added =
        resolve_add_target(*store_, base_, view, {{c.path, c.disk}}, c.path, c.name);
    ASSERT_FALSE(added.ok()) << c.name;
    EXPECT_EQ(added.error().to_string(), c.error);
    EXPECT_EQ(view, c.view) << c.name;
  }
  // Both areas can still be named by their paths.
  Contents view{{std::string(kPath), two_areas}};
  // Only Circle::area has the body 3, so the edit touches that method alone and adding it makes
  // the view equal to the disk.
  const std::string edited = replaced(two_areas, "        3\n", "        30\n");
  ASSERT_TRUE(resolve_add_target(*store_, base_, view, {{std::string(kPath), edited}}, kPath,
                                 "Circle::area")
                  .ok());
  EXPECT_EQ(view.at(std::string(kPath)), edited);
}

// An ambiguous short name gives the same empty result as an unknown one: run is in both A and B,
// so only its full path finds it, while go is unique.
TEST(FindSymbolTest, ExactPathFirstThenAUniqueShortName) {
  const protocol::FileState file = engine::segment_for_path(
      "a.rs", "impl A {\n    fn run(&self) {}\n}\nimpl B {\n    fn run(&self) {}\n}\nfn go() {}\n",
      nullptr);
  EXPECT_EQ(find_symbol(file.segments, "B::run"), (SymbolId{"a.rs", "B::run", SymbolKind::Method}));
  EXPECT_EQ(find_symbol(file.segments, "go"), (SymbolId{"a.rs", "go", SymbolKind::Function}));
  EXPECT_EQ(find_symbol(file.segments, "run"), std::nullopt);
  EXPECT_EQ(find_symbol(file.segments, "missing"), std::nullopt);
}

class MergeFileToHeadTest : public testing::StatesTest {
 protected:
  using FilePtr = std::shared_ptr<const protocol::FileState>;

  // Builds the state of one text, on top of `base` when given, so that symbols can be matched
  // between the two. Without a base it continues an empty state. The returned pointer shares
  // ownership, so it outlives the local states.
  FilePtr file(const std::string& text, const FilePtr& base = nullptr) {
    protocol::WorkstreamState on;
    if (base) on.files.emplace(std::string(kPath), base);
    const protocol::WorkstreamState made = state({{std::string(kPath), text}}, &on);
    return made.files.at(std::string(kPath));
  }

  // An empty `disk` means that the file is absent there, which is different from an empty file.
  // The view points into the parameter, which lives until the call returns.
  FileMerge merge(const FilePtr& base, const FilePtr& head, std::optional<std::string> disk) {
    std::optional<std::string_view> on_disk;
    if (disk) on_disk = *disk;
    base::Result<FileMerge> merged = merge_file_to_head(kPath, base, head, on_disk, *store_);
    EXPECT_TRUE(merged.ok()) << merged.error().to_string();
    // After a failed merge this returns a conflict that no row expects, so the caller's comparison
    // fails too instead of reading a missing value.
    return merged.ok() ? *merged
                       : FileMerge{{engine::file_symbol_id("merge failed")}, std::nullopt};
  }
};

// Head changes helper from 2 to 22 and disk changes name from 1 to 11, so the two edits never meet
// in one symbol. A side that equals the base gives way to the other. When one side lacks the file
// and the other changed it, or both have it without a base, the whole file is the conflict and the
// disk's condition is kept, be it bytes or absence.
TEST_F(MergeFileToHeadTest, DecisionTable) {
  const std::string base_text(kBase);
  const std::string head_text = replaced(base_text, "    2\n", "    22\n");
  const std::string disk_text = replaced(base_text, "        1\n", "        11\n");
  const FilePtr b = file(base_text);
  const FilePtr h = file(head_text, b);
  // The same text built again on b, for the rows where head brings no change.
  const FilePtr same_as_b = file(base_text, b);
  const std::vector<SymbolId> whole{engine::file_symbol_id(kPath)};
  const struct {
    const char* row;
    FilePtr base, head;
    std::optional<std::string> disk;
    FileMerge want;
  } rows[] = {
      {"absent on disk, no base", nullptr, h, std::nullopt, {{}, head_text}},
      {"absent on disk, no head", b, nullptr, std::nullopt, {{}, std::nullopt}},
      {"deleted on disk, head unchanged", b, same_as_b, std::nullopt, {{}, std::nullopt}},
      {"deleted on disk, changed in head", b, h, std::nullopt, {whole, std::nullopt}},
      {"disk equal to base", b, h, base_text, {{}, head_text}},
      {"disk equal to base, head deletes", b, nullptr, base_text, {{}, std::nullopt}},
      {"new on disk, in neither", nullptr, nullptr, disk_text, {{}, disk_text}},
      {"disk equal to head", b, h, head_text, {{}, head_text}},
      {"head equal to base", b, same_as_b, disk_text, {{}, disk_text}},
      {"edited on disk, head deletes", b, nullptr, disk_text, {whole, disk_text}},
      {"edited on disk, head adds", nullptr, h, disk_text, {whole, disk_text}},
      {"both changed, other symbols",
       b,
       h,
       disk_text,
       {{}, replaced(head_text, "        1\n", "        11\n")}},
  };
  for (const auto& r : rows) {
    const FileMerge got = merge(r.base, r.head, r.disk);
    EXPECT_EQ(got.conflicts, r.want.conflicts) << r.row;
    EXPECT_EQ(got.bytes, r.want.bytes) << r.row;
  }
}

// Area becomes 5 in head and 6 on disk, which is the conflict; helper becomes 9 on disk only. The
// result keeps head's 5 but still takes the 9, so a conflict in one symbol does not hold back the
// others.
TEST_F(MergeFileToHeadTest, BothChangedInOneSymbolReportsItAndKeepsTheHeads) {
  const std::string base_text(kBase);
  const FilePtr b = file(base_text);
  const std::string head_text = replaced(base_text, "        0\n", "        5\n");
  const FilePtr h = file(head_text, b);
  const std::string disk_text =
      replaced(replaced(base_text, "        0\n", "        6\n"), "    2\n", "    9\n");
  const FileMerge got = merge(b, h, disk_text);
  EXPECT_EQ(got.conflicts,
            (std::vector<SymbolId>{{std::string(kPath), "Shape::area", SymbolKind::Method}}));
  EXPECT_EQ(got.bytes, replaced(head_text, "    2\n", "    9\n"));
}

}  // namespace
}  // namespace norle::store
