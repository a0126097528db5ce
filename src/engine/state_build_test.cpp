/*
 * Checks how file contents become workstream states and come back out of them, each test against
 * an object store from the fixture. Contents go in through fresh_file_state for one file, or
 * through the state_from_files functions for a set, and return through render, file_bytes,
 * read_state_file or state_contents. Building over a base adds two concerns: which new path
 * continues which vanished one, and when an unchanged file is the base's own object.
 */
#include "norle/engine/state_build.h"

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::WorkstreamState;
using testing::apply_text;

using StateBuildTest = testing::StoreTest;

// Segments without an id are skipped, and the symbol kind is left out of the comparison.
std::vector<std::string> ids_of(const FileState& file) {
  std::vector<std::string> out;
  for (const auto* segment : file.flatten_segments()) {
    if (segment->id) out.push_back(segment->id->file + "::" + segment->id->qualified_path);
  }
  return out;
}

const std::string kBuildRust = "fn a() {}\n\nfn b() { 1 }\n";

TEST_F(StateBuildTest, TextIsDecidedByUtf8ValidityAlone) {
  const auto store = this->store();
  const std::string with_nul("x\0y\n", 4);
  FileState nul = *fresh_file_state("notes.txt", with_nul, store);
  EXPECT_NE(nul.status, FileStatus::Binary);
  EXPECT_EQ(nul.render(), with_nul);
  FileState empty = *fresh_file_state("empty.rs", "", store);
  EXPECT_NE(empty.status, FileStatus::Binary) << "an empty file is text";

  // 0xFF occurs nowhere in valid UTF-8, so this one byte makes the content binary; the hex escape
  // ends at 'o', which is no hex digit.
  const std::string bytes = "ok\xFFok";
  FileState binary = *fresh_file_state("./img/a.png", bytes, store);
  EXPECT_EQ(
      binary,
      (FileState{"img/a.png", FileStatus::Binary, {}, protocol::hash_bytes(bytes), std::nullopt}));
  // The same bytes at a second path add no blob, since a blob is stored under the hash of its
  // bytes.
  ASSERT_TRUE(fresh_file_state("img/b.png", bytes, store).ok());
  EXPECT_EQ(store.count(ObjectKind::Blob), 1u);
  EXPECT_EQ(*file_bytes(binary, store), bytes);
}

TEST_F(StateBuildTest, RefusedPathsNameThePathAsGiven) {
  const auto store = this->store();
  base::Result<FileState> made = fresh_file_state("../x.rs", "fn a() {}", store);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(apply_text(made.error()),
            "invalid path: ../x.rs: '../x.rs' escapes the repository ('..' is not allowed)");
  base::Result<WorkstreamState> state = state_from_files({{"ok.rs", ""}, {"/abs", "x"}}, store);
  ASSERT_FALSE(state.ok());
  EXPECT_TRUE(apply_text(state.error()).starts_with("invalid path: /abs: "))
      << apply_text(state.error());
}

TEST_F(StateBuildTest, WithheldFileKeepsItsMarkOnlyForItsExactPlaceholder) {
  const auto store = this->store();
  FileState withheld{"old.rs",
                     FileStatus::Parsed,
                     {},
                     std::nullopt,
                     protocol::Withheld{protocol::hash_bytes("gone"), base::Uuid::new_v4()}};
  // The withheld file has no segments, so its whole text comes from the mark. Checking the ending
  // makes sure that cutting one character below removes exactly the newline.
  const std::string placeholder = withheld.render();
  ASSERT_TRUE(placeholder.ends_with(").\n"));

  FileState kept = *file_state_from_content(&withheld, "new.rs", placeholder, store);
  FileState expected = withheld;
  expected.path = "new.rs";
  EXPECT_EQ(kept, expected);
  for (const std::string& near :
       {placeholder + "\n", placeholder.substr(0, placeholder.size() - 1)}) {
    FileState plain = *file_state_from_content(&withheld, "new.rs", near, store);
    EXPECT_EQ(plain.withheld, std::nullopt);
    EXPECT_EQ(plain.render(), near);
  }
}

TEST_F(StateBuildTest, MovedFilesContinueTheirBaseFile) {
  const auto store = this->store();
  WorkstreamState base =
      *state_from_files({{"src/a.rs", kBuildRust}, {"keep.rs", "fn k() {}\n"}}, store);

  // src/a.rs is absent and src/b.rs brings the same bytes, so the new file continues the old one's
  // segments, with their ids moved to the new path.
  WorkstreamState moved = *state_from_files_on_base(
      base, {{"src/b.rs", kBuildRust}, {"keep.rs", "fn k() {}\n"}}, store);
  EXPECT_EQ(moved.files.size(), 2u);
  std::vector<std::string> ids = ids_of(*moved.files.at("src/b.rs"));
  std::vector<std::string> expected = ids_of(*base.files.at("src/a.rs"));
  // "src/a.rs" is 8 characters long, so "src/a.rs::a" becomes "src/b.rs::a".
  for (std::string& id : expected) id.replace(0, 8, "src/b.rs");
  EXPECT_EQ(ids, expected);
  // These are shared pointers, so equality here means the same object, not merely equal contents.
  EXPECT_EQ(moved.files.at("keep.rs"), base.files.at("keep.rs")) << "an unchanged file is shared";
  EXPECT_EQ(moved.id, WorkstreamState::compute_id(moved.files));

  // Emptying keep.rs makes no pair: its path exists on both sides. The map goes from new path to
  // old.
  const Contents next = {{"src/b.rs", kBuildRust}, {"keep.rs", ""}};
  EXPECT_EQ(*detect_file_moves(base, *canonical_file_keys(next), store),
            (FileMoves{{"src/b.rs", "src/a.rs"}}));
}

TEST_F(StateBuildTest, IdenticalContentPairsNothing) {
  const auto store = this->store();
  // Content pairs only when one vanished file and one new file hold it. Two against two or one
  // against two is ambiguous and gives nothing, while a copy that stays at its path does not
  // count, so new.rs still pairs with gone.rs.
  const auto moves = [&](const Contents& before, const Contents& after) {
    WorkstreamState base = *state_from_files(before, store);
    return *detect_file_moves(base, *canonical_file_keys(after), store);
  };
  // Two identical files moved at once.
  EXPECT_EQ(moves({{"a.rs", kBuildRust}, {"b.rs", kBuildRust}},
                  {{"c.rs", kBuildRust}, {"d.rs", kBuildRust}}),
            FileMoves{});
  // One file moved, its content arriving twice.
  EXPECT_EQ(moves({{"a.rs", kBuildRust}}, {{"c.rs", kBuildRust}, {"d.rs", kBuildRust}}),
            FileMoves{});
  // One file moved, its content also still at a path of the base.
  EXPECT_EQ(moves({{"a.rs", kBuildRust}, {"gone.rs", kBuildRust}},
                  {{"a.rs", kBuildRust}, {"new.rs", kBuildRust}}),
            (FileMoves{{"new.rs", "gone.rs"}}));
}

TEST_F(StateBuildTest, WithheldFileMovedUnchangedStaysWithheld) {
  const auto store = this->store();
  auto withheld = std::make_shared<FileState>(
      FileState{"a.rs",
                FileStatus::Parsed,
                {},
                std::nullopt,
                protocol::Withheld{protocol::hash_bytes("gone"), base::Uuid::new_v4()}});
  WorkstreamState base = WorkstreamState::from_files({{"a.rs", withheld}});
  // b.rs has no file of its own in the base, so the mark can reach it only by pairing the
  // placeholder text with the vanished a.rs.
  WorkstreamState moved = *state_from_files_on_base(base, {{"b.rs", withheld->render()}}, store);
  EXPECT_EQ(moved.files.at("b.rs")->withheld, withheld->withheld);
  EXPECT_EQ(moved.files.at("b.rs")->path, "b.rs");
}

TEST_F(StateBuildTest, UnchangedFileIsSharedOnlyWhereTheSegmenterWouldReuseIt) {
  const auto store = this->store();
  // A chain of containers whose innermost leaf lies at `level`.
  const auto chain = [](std::size_t level) {
    // Level 0 is the bare leaf "x"; each round wraps it once, so level 2 renders as "((x))".
    protocol::Segment s =
        protocol::Segment::new_leaf(protocol::SegmentKind::Symbol, std::nullopt, "x", std::nullopt);
    for (std::size_t i = 0; i < level; ++i) {
      std::vector<protocol::Segment> children;
      children.push_back(std::move(s));
      s = protocol::Segment::new_container(protocol::SegmentKind::Symbol, std::nullopt, "(",
                                           std::move(children), ")", std::nullopt);
    }
    return s;
  };
  for (const std::size_t level : {std::size_t{512}, std::size_t{513}}) {
    auto deep = std::make_shared<FileState>();
    deep->path = "deep.txt";
    deep->segments.push_back(chain(level));
    const std::string bytes = deep->render();
    const WorkstreamState base = WorkstreamState::from_files({{"deep.txt", deep}});
    const WorkstreamState next = *state_from_files_on_base(base, {{"deep.txt", bytes}}, store);
    const auto& built = next.files.at("deep.txt");
    // At 512 levels the base's own object is reused, at 513 a new one is built; the next check
    // requires equal values in either case.
    EXPECT_EQ(built == base.files.at("deep.txt"), level == 512) << level;
    EXPECT_EQ(*built, *file_state_from_content(deep.get(), "deep.txt", bytes, store)) << level;
  }
}

TEST_F(StateBuildTest, PathsNamingOneKeyKeepTheLastBytes) {
  const auto store = this->store();
  // Both paths become the key "a/b"; '.' sorts before 'b', so the second entry also comes last in
  // byte order.
  WorkstreamState state = *state_from_files({{"a/./b", "first"}, {"a/b", "second"}}, store);
  ASSERT_EQ(state.files.size(), 1u);
  EXPECT_EQ(state.files.at("a/b")->render(), "second");
}

TEST_F(StateBuildTest, ContentsComeBackFromTheState) {
  const auto store = this->store();
  // d.bin starts with a NUL, so its length is given explicitly; its other bytes are invalid UTF-8
  // and send it through the blob store, unlike the four text files.
  const Contents contents = {{"a.rs", kBuildRust},
                             {"b.py", "def f():\n    return 1\n"},
                             {"c.json", "{\"k\": [1, 2]}\n"},
                             {"d.bin", std::string("\x00\xFE\xFF", 3)},
                             {"e.txt", "plain\n"}};
  WorkstreamState state = *state_from_files(contents, store);
  EXPECT_EQ(*state_contents(state, store), contents);
  // Reading canonicalises the path too, so "./b.py" finds "b.py". A valid path that the state
  // lacks gives an empty optional, while an invalid one is an error.
  EXPECT_EQ(*read_state_file(state, "./b.py", store),
            std::optional<std::string>(contents.at("b.py")));
  EXPECT_EQ(*read_state_file(state, "missing.rs", store), std::nullopt);
  base::Result<std::optional<std::string>> refused = read_state_file(state, "../a.rs", store);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(apply_text(refused.error()).starts_with("invalid path: ../a.rs: "));

  // Without its blob the binary file fails; the text files still read.
  store.drop_all(ObjectKind::Blob);
  base::Result<Contents> all = state_contents(state, store);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(apply_text(all.error()),
            "blob not in store: " + protocol::hash_bytes(contents.at("d.bin")).to_hex());
  EXPECT_EQ(*read_state_file(state, "a.rs", store), std::optional<std::string>(kBuildRust));
}

TEST_F(StateBuildTest, BrokenStateEntriesAndDamagedBlobsFailTheWalk) {
  const auto store = this->store();
  WorkstreamState state = *state_from_files({{"a.bin", "\xFF"}}, store);
  // The blob keeps its key but now holds other bytes, so its hash no longer matches.
  store.damage(ObjectKind::Blob, protocol::hash_bytes("\xFF"), "\xFE");
  base::Result<Contents> damaged = state_contents(state, store);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(apply_text(damaged.error()),
            "corrupt Blob object " + protocol::hash_bytes("\xFF").to_hex());
  // Building a state with those bytes again stores the blob anew.
  ASSERT_TRUE(state_from_files({{"b.bin", "\xFF"}}, store).ok());
  EXPECT_EQ(*state_contents(state, store), (Contents{{"a.bin", "\xFF"}}));

  // A file's own path must equal its key in the map; the walk reports the mismatch instead of
  // returning contents.
  auto misplaced = std::make_shared<FileState>();
  misplaced->path = "other.rs";
  base::Result<Contents> broken =
      state_contents(WorkstreamState::from_files({{"a.rs", misplaced}}), store);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(apply_text(broken.error()), "invalid path: file 'other.rs' is stored under key 'a.rs'");
}

}  // namespace
}  // namespace norle::engine
