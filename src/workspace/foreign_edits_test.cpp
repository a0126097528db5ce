/*
 * Checks how changes on disk are divided between this session and the drafts of others in the same
 * checkout. The fixture publishes one head with three files, and the tests save drafts on it for
 * named sessions, then describe the disk as a map of paths to contents instead of writing files.
 * Most tests carry this session's draft onto the head and run the split on that map. Others call
 * the symbol-level helpers and the session filter directly.
 */
#include "foreign_edits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

using engine::Contents;
using test_support::error_of;
using test_support::rust_functions;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ForeignEditsTest : public test_support::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // Every draft in these tests edits this head. A session without a draft therefore has {1, 2,
    // 3} as its version of lib.rs.
    head_ = make_head(
        {{"lib.rs", rust_functions({1, 2, 3})}, {"notes.txt", "one\n"}, {"old.txt", "x\n"}});
  }

  void draft_of(const std::string& session, const Contents& edits) {
    save_draft_editing(session, head_, edits);
  }

  // Runs the two steps in the order the split needs: the carry supplies this session's version of
  // each file, which the split then compares with the disk. A failed split is reported and gives
  // an empty result, so the caller's own checks still run.
  ForeignEdits foreign(WorkspaceImpl& ws, ChangedFiles changed,
                       const std::set<std::string, std::less<>>& adopted = {}) {
    base::Result<DraftOnHead> own = ws.carry_draft_forward("main");
    EXPECT_TRUE(own.ok()) << error_of(own);
    base::Result<ForeignEdits> edits = ws.foreign_draft_edits("main", *own, changed, adopted);
    EXPECT_TRUE(edits.ok()) << error_of(edits);
    return edits.ok() ? std::move(edits).value() : ForeignEdits{};
  }

  store::SharedState head_;
};

TEST_F(ForeignEditsTest, WithoutOtherDraftsEverythingOnDiskIsTaken) {
  WorkspaceImpl ws = open_local();
  // One edit and one deletion: with no other draft to compare against, both pass through
  // unchanged.
  const ChangedFiles changed{{"lib.rs", rust_functions({1, 2, 9})}, {"old.txt", std::nullopt}};
  const ForeignEdits edits = foreign(ws, changed);
  EXPECT_EQ(edits.files, changed);
  EXPECT_THAT(edits.left_out, IsEmpty());
}

TEST_F(ForeignEditsTest, FilesShowingAnotherDraftsVersionAreLeftOut) {
  draft_of("other", {{"notes.txt", "theirs\n"}, {"old.txt", ""}});
  // A second draft with the same text must not change the outcome, as equal versions are counted
  // once.
  draft_of("third", {{"notes.txt", "theirs\n"}});
  WorkspaceImpl ws = open_local();
  // The first two match another draft's version, the second by being absent in both places. No
  // other draft touches new.txt or lib.rs, so these are taken, lib.rs even though it equals the
  // head.
  const ForeignEdits edits = foreign(ws, {{"notes.txt", "theirs\n"},
                                          {"old.txt", std::nullopt},
                                          {"new.txt", "mine\n"},
                                          {"lib.rs", rust_functions({1, 2, 3})}});
  EXPECT_EQ(edits.files,
            (ChangedFiles{{"lib.rs", rust_functions({1, 2, 3})}, {"new.txt", "mine\n"}}));
  EXPECT_THAT(edits.left_out, ElementsAre("notes.txt", "old.txt"));

  // An adopted file is taken all the same.
  const ForeignEdits adopting = foreign(ws, {{"notes.txt", "theirs\n"}}, {"notes.txt"});
  EXPECT_EQ(adopting.files, (ChangedFiles{{"notes.txt", "theirs\n"}}));
  EXPECT_THAT(adopting.left_out, IsEmpty());
}

// A binary file on disk is known by its hash alone: it is left out when
// that is another draft's version, and taken otherwise.
TEST_F(ForeignEditsTest, ABinaryFileShowingAnotherDraftsVersionIsLeftOut) {
  const std::string theirs("\xFF\x01theirs", 8);
  // These bytes are in no draft, so more.bin counts as this session's change although another
  // draft holds a different version of it.
  const std::string mine("\xFF\x02", 2);
  draft_of("other", {{"data.bin", theirs}, {"more.bin", theirs}});
  WorkspaceImpl ws = open_local();
  // The fixture's helper passes no blobs, so this test carries the draft and calls the
  // pointer-returning form itself.
  const DraftOnHead own = ws.carry_draft_forward("main").value();
  const ChangedFiles changed{{"data.bin", ""}, {"more.bin", ""}};
  // data.bin gets the hash of the bytes in the other draft and more.bin a different one; the hash
  // alone decides between them.
  const std::map<std::string, store::DiskBlob, std::less<>> blobs{
      {"data.bin", {"data.bin", theirs.size(), 0, protocol::hash_bytes(theirs)}},
      {"more.bin", {"more.bin", mine.size(), 0, protocol::hash_bytes(mine)}}};
  const base::Result<ForeignTaken> taken = ws.foreign_draft_takes("main", own, changed, {}, blobs);
  ASSERT_TRUE(taken.ok()) << error_of(taken);
  EXPECT_THAT(taken->left_out, ElementsAre("data.bin"));
  ASSERT_EQ(taken->files.size(), 1u);
  EXPECT_TRUE(taken->files.contains("more.bin"));
}

TEST_F(ForeignEditsTest, AFileWithBothSessionsEditsKeepsThisSessionsSymbolsOnly) {
  draft_of("other", {{"lib.rs", rust_functions({1, 50, 60})}});
  WorkspaceImpl ws = open_local();
  // Against own {1, 2, 3} and the other's {1, 50, 60}: 10 is in neither and stays, 50 is the
  // other's and goes back to 2, and 3 is this session's own and stays. The result is {10, 2, 3}.
  const ForeignEdits edits = foreign(ws, {{"lib.rs", rust_functions({10, 50, 3})}});
  EXPECT_EQ(edits.files, (ChangedFiles{{"lib.rs", rust_functions({10, 2, 3})}}));
  EXPECT_THAT(edits.left_out, ElementsAre("lib.rs::b"));
  EXPECT_THAT(ws.notices(), IsEmpty());

  // Nothing of this session's own is left: nothing is taken for the file.
  const ForeignEdits only_theirs = foreign(ws, {{"lib.rs", rust_functions({1, 50, 3})}});
  EXPECT_THAT(only_theirs.left_out, ElementsAre("lib.rs::b"));
  EXPECT_THAT(only_theirs.files, IsEmpty());
}

TEST_F(ForeignEditsTest, UnattributedEditsOfOneFile) {
  WorkspaceImpl ws = open_local();
  const std::string own = rust_functions({1, 2, 3});
  // `disk` is split against `own` and `others`; `content` and `left_out` are the expected result,
  // with symbols named without their path.
  struct Case {
    std::string name;
    std::string disk;
    std::vector<std::string> others;
    std::string content;
    std::vector<std::string> left_out;
  };
  // The third case covers a deletion: the function missing from both the disk and the other draft
  // is put back. The last two return the disk text whole, one for want of another version, the
  // other because the bytes cannot be split into symbols.
  const std::vector<Case> cases = {
      {"only this session's edit",
       rust_functions({7, 2, 3}),
       {rust_functions({1, 8, 3})},
       rust_functions({7, 2, 3}),
       {}},
      {"another draft's function",
       rust_functions({7, 8, 3}),
       {rust_functions({1, 8, 3})},
       rust_functions({7, 2, 3}),
       {"b"}},
      {"a removal another draft made too",
       rust_functions({7, 2}),
       {rust_functions({1, 2})},
       rust_functions({7, 2, 3}),
       {"c"}},
      {"no other version", rust_functions({7, 8, 3}), {}, rust_functions({7, 8, 3}), {}},
      {"disk not text",
       std::string("\xff\xfe\x00", 3),
       {rust_functions({1, 8, 3})},
       std::string("\xff\xfe\x00", 3),
       {}},
  };
  for (const Case& c : cases) {
    const TakenFile taken = ws.include_unattributed_edits(*head_, "lib.rs", own, c.disk, c.others);
    EXPECT_EQ(taken.content, c.content) << c.name;
    EXPECT_EQ(taken.left_out, c.left_out) << c.name;
  }
  EXPECT_THAT(ws.notices(), IsEmpty());
}

TEST_F(ForeignEditsTest, SegmentTextsKeepTheFirstOfAPath) {
  const protocol::FileState file =
      engine::fresh_file_state("m.rs", "mod m {\n    fn f() {}\n}\nfn g() {}\n", objects()).value();
  const SymbolTexts texts = segment_texts_by_symbol(file.segments);
  ASSERT_TRUE(texts.contains("m"));
  // The parent's text starts with its own header and contains its child's text, while the child
  // has an entry of its own under the qualified path.
  EXPECT_EQ(texts.at("m").find("mod m {"), 0u);
  EXPECT_NE(texts.at("m").find("fn f() {}"), std::string::npos);
  EXPECT_TRUE(texts.contains("m::f"));
  EXPECT_TRUE(texts.contains("g"));

  const std::vector<protocol::FileState> forms = segment_other_versions(
      nullptr, "m.rs", {"fn g() {}\n", std::string("\xff\x00", 2), "fn h() {}\n"}, objects());
  // The middle content is not text and is dropped, so the third one moves up to index 1. The order
  // of the rest is kept.
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_TRUE(segment_texts_by_symbol(forms[1].segments).contains("h"));
}

TEST_F(ForeignEditsTest, DraftsOfOtherSessionsThatTouchThePaths) {
  draft_of("tester", {{"notes.txt", "mine\n"}});
  draft_of("other", {{"notes.txt", "theirs\n"}});
  draft_of("third", {{"lib.rs", rust_functions({1, 2, 4})}});
  WorkspaceImpl ws = open_local();
  const auto notes = [](std::string_view path) { return path == "notes.txt"; };
  // "tester" touches notes.txt but is this session, "third" touches another file, and "nobody" has
  // no draft, which leaves "other".
  EXPECT_THAT(read_drafts_of({"tester", "third", "other", "nobody"}, ws, "main", notes),
              ElementsAre("other"));
  // With every path accepted, the result follows the order of the list passed in.
  EXPECT_THAT(read_drafts_of({"third", "other"}, ws, "main", [](std::string_view) { return true; }),
              ElementsAre("third", "other"));
  EXPECT_EQ(not_in_workstream("src/x.rs", "main").to_string(), "'src/x.rs' is not in 'main'");
}

}  // namespace
}  // namespace norle::workspace
