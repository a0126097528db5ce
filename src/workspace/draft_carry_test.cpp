/*
 * Exercises carry_draft_forward on a repository on disk and checks the returned states, the
 * notices and the stored draft. The fixture makes a first head, a case saves a draft on it, and a
 * second head then forces a merge. The edits are chosen so that the two sides touch different
 * functions, the same function, a deleted file or a file that can no longer be merged by symbol.
 * Comparing the draft file's text before and after shows whether a carry wrote to it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/engine/symbol_versions.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/workspace/draft_on_head.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using engine::Contents;
using protocol::Draft;
using protocol::SymbolId;
using protocol::SymbolKind;
using test_support::error_of;
using test_support::read_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kLib = "lib.rs";

// Gives each case a first head with one source file, merged by symbol, and one plain text file.
class DraftCarryTest : public test_support::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // rust_functions takes one value per function, the first for `a`. Going from {1, 2} to {10, 2}
    // therefore changes just `lib.rs::a`.
    base_ = make_head(
        {{std::string(kLib), test_support::rust_functions({1, 2})}, {"notes.txt", "one\n"}});
  }

  // The draft of session `tester` in workstream `main`, the one the carries below load.
  fs::path draft_file() const { return store::draft_path(repo_->dir(), "tester", "main"); }
  // Kinds in the order the notices were pushed, so a test can check the order as well.
  static std::vector<NoticeKind> kinds(const WorkspaceImpl& ws) {
    std::vector<NoticeKind> found;
    for (const Notice& notice : ws.notices()) found.push_back(notice.kind);
    return found;
  }

  // The first head, on which the drafts are based; later heads made by a test leave this pointer
  // as it is.
  store::SharedState base_;
};

// Covers two ways to have no operations: no stored draft at all, and a stored draft that holds
// only a group.
TEST_F(DraftCarryTest, DraftsWithoutOperationsComeBackOnTheHeadUnsaved) {
  WorkspaceImpl ws = open_local();
  base::Result<DraftOnHead> fresh = ws.carry_draft_forward("main");
  ASSERT_TRUE(fresh.ok()) << error_of(fresh);
  EXPECT_EQ(fresh->draft.base_head, base_->id);
  EXPECT_TRUE(fresh->draft.ops.empty());
  EXPECT_EQ(fresh->draft_state->id, base_->id);
  EXPECT_FALSE(fs::exists(draft_file()));

  Draft grouped = Draft::create(base_->id);
  // The group is what gets this draft written to disk although it has no operations, so there is a
  // file to compare afterwards.
  grouped.groups.push_back(*base::Uuid::parse("0b3f5c1e-1d2a-4c4b-9a6e-2f7d8c9e0a1b"));
  ASSERT_TRUE(store::save_draft(*repo_, "tester", "main", grouped).ok());
  const std::string saved = read_text(draft_file());
  const store::SharedState head =
      make_head({{std::string(kLib), test_support::rust_functions({1, 3})}});
  base::Result<DraftOnHead> moved = ws.carry_draft_forward("main");
  ASSERT_TRUE(moved.ok()) << error_of(moved);
  // The returned draft names the new head while the file still names the old one, as the next
  // checks show.
  EXPECT_EQ(moved->draft.base_head, head->id);
  EXPECT_EQ(moved->draft.groups, grouped.groups);
  EXPECT_EQ(moved->draft_state->id, head->id);
  EXPECT_EQ(read_text(draft_file()), saved);
  EXPECT_THAT(ws.notices(), IsEmpty());
  EXPECT_EQ(ws.rendered_head_of(head->id), head->id);
}

// The draft's base is the current head, so this fails in the branch that applies the operations
// directly, with no merge. Deleting a file that the head lacks is what makes them fail.
TEST_F(DraftCarryTest, ADraftOnTheHeadThatNoLongerAppliesIsRefused) {
  Draft draft = Draft::create(base_->id);
  draft.ops.push_back({protocol::Operation::FileDelete{"missing.txt", std::nullopt}});
  ASSERT_TRUE(store::save_draft(*repo_, "tester", "main", draft).ok());
  const std::string saved = read_text(draft_file());
  WorkspaceImpl ws = open_local();
  base::Result<DraftOnHead> carried = ws.carry_draft_forward("main");
  ASSERT_FALSE(carried.ok());
  EXPECT_EQ(carried.error().to_string(),
            "your draft in 'main' no longer applies: file not found: missing.txt");
  EXPECT_EQ(read_text(draft_file()), saved);
  EXPECT_THAT(ws.notices(), IsEmpty());
}

TEST_F(DraftCarryTest, TheCarryAfterAnAddTakesItsStateOnlyWhileTheDraftsBlobsAreSound) {
  test_support::write_text(root_ / "new.txt", "a new file\n");
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(ws.acquire_locks().ok());
  ASSERT_TRUE(ws.add({"new.txt"}).ok());
  const std::optional<Draft> draft = stored_draft("tester");
  ASSERT_TRUE(draft.has_value());
  ASSERT_EQ(draft->ops.size(), 1u);
  const auto* create = std::get_if<protocol::Operation::FileCreate>(&draft->ops[0].v);
  // The blob's id is needed below to find its object file and remove it.
  ASSERT_TRUE(create != nullptr && create->blob.has_value());

  // What the add applied, and what applying the draft again gives.
  base::Result<DraftOnHead> after_add = ws.carry_draft_forward("main");
  ASSERT_TRUE(after_add.ok()) << error_of(after_add);
  // Dropping the remembered states makes the next carry apply the operations again, which gives an
  // independent result to compare with.
  forget_applied_drafts();
  base::Result<DraftOnHead> applied = ws.carry_draft_forward("main");
  ASSERT_TRUE(applied.ok()) << error_of(applied);
  EXPECT_EQ(*after_add->draft_state, *applied->draft_state);
  EXPECT_EQ(contents_of(*after_add->draft_state).at("new.txt"), "a new file\n");

  // With the blob gone, the kept state is not taken: the carry fails as
  // applying the draft does.
  ASSERT_TRUE(fs::remove(store::blob_object_path(repo_->objects_dir(), *create->blob)));
  // Runs while the state applied just before is still remembered, so it tests the lookup; the
  // carry after the second forget tests plain application. Both must give the same error text.
  base::Result<DraftOnHead> kept = ws.carry_draft_forward("main");
  forget_applied_drafts();
  base::Result<DraftOnHead> fresh = ws.carry_draft_forward("main");
  ASSERT_FALSE(kept.ok());
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(kept.error().to_string(), fresh.error().to_string());
  EXPECT_THAT(kept.error().to_string(),
              ::testing::StartsWith("your draft in 'main' no longer applies"));
  ws.release_locks();
}

// The draft changes the first function from 1 to 10 and the head changes the second from 2 to 20.
// The merge has to hold both, {10, 20}, without a conflict.
TEST_F(DraftCarryTest, AConflictFreeCarryRewritesTheDraftOnTheHead) {
  save_draft_editing(
      "tester", base_,
      {{std::string(kLib), test_support::rust_functions({10, 2})}, {"notes.txt", "one\n"}});
  const store::SharedState head = make_head(
      {{std::string(kLib), test_support::rust_functions({1, 20})}, {"notes.txt", "one\n"}});
  WorkspaceImpl ws = open_local();
  base::Result<DraftOnHead> carried = ws.carry_draft_forward("main");
  ASSERT_TRUE(carried.ok()) << error_of(carried);

  EXPECT_EQ(contents_of(*carried->draft_state),
            (Contents{{std::string(kLib), test_support::rust_functions({10, 20})},
                      {"notes.txt", "one\n"}}));
  EXPECT_EQ(carried->head_state->id, head->id);
  ASSERT_EQ(ws.notices().size(), 1u);
  EXPECT_EQ(ws.notices()[0].kind, NoticeKind::CarriedForward);
  EXPECT_THAT(ws.notices()[0].items, IsEmpty());
  EXPECT_EQ(ws.notices()[0].text, "Carried your draft forward onto the new head of 'main'.");
  // The draft handed back must equal the one saved, or a caller would go on working with something
  // that is not on disk.
  EXPECT_EQ(stored_draft("tester"), carried->draft);
  EXPECT_EQ(carried->draft.base_head, head->id);
  EXPECT_EQ(ws.rendered_head_of(carried->draft_state->id), head->id);

  // Carried once, the draft is on the head: a second carry changes nothing.
  const std::string saved = read_text(draft_file());
  // Empties the list, so the last check sees only what the second carry pushed.
  ws.take_notices();
  base::Result<DraftOnHead> again = ws.carry_draft_forward("main");
  ASSERT_TRUE(again.ok()) << error_of(again);
  // With the draft now based on the head, this carry takes the direct branch and must arrive at
  // the same state as the merge did.
  EXPECT_EQ(again->draft_state->id, carried->draft_state->id);
  EXPECT_EQ(read_text(draft_file()), saved);
  EXPECT_THAT(ws.notices(), IsEmpty());
}

// Both sides change `a` from 1, the draft to 10 and the head to 30. The draft's 10 stays in its
// state, and no change request is opened.
TEST_F(DraftCarryTest, TheDraftKeepsItsVersionOfASymbolBothSidesChanged) {
  save_draft_editing(
      "tester", base_,
      {{std::string(kLib), test_support::rust_functions({10, 2})}, {"notes.txt", "one\n"}});
  make_head({{std::string(kLib), test_support::rust_functions({30, 2})}, {"notes.txt", "one\n"}});
  WorkspaceImpl ws = open_local();
  base::Result<DraftOnHead> carried = ws.carry_draft_forward("main");
  ASSERT_TRUE(carried.ok()) << error_of(carried);

  EXPECT_EQ(contents_of(*carried->draft_state).at(std::string(kLib)),
            test_support::rust_functions({10, 2}));
  ASSERT_EQ(ws.notices().size(), 1u);
  EXPECT_EQ(ws.notices()[0].kind, NoticeKind::DraftKeepsYours);
  EXPECT_THAT(ws.notices()[0].items, ElementsAre("lib.rs::a"));
  EXPECT_EQ(ws.notices()[0].text,
            "'main' norled newer versions of lib.rs::a your draft also changed: your draft keeps "
            "yours; when you stitch, they go to whoever changed them as suggestions and the "
            "workstream keeps theirs.");
  const SymbolId a{std::string(kLib), "a", SymbolKind::Function};
  // The expected version is that of `a` in the first head, with value 1, not the one with 30 that
  // the draft clashed with.
  const protocol::SeenVersion in_base = engine::symbol_version_in_state(*base_, a).value();
  EXPECT_EQ(carried->draft.seen,
            (std::map<std::string, protocol::SeenVersion>{{"lib.rs::a", in_base}}));
  EXPECT_EQ(stored_draft("tester"), carried->draft);
  EXPECT_THAT(store::LocalBackend(repo_).list_change_requests("main").value(), IsEmpty());

  // A second clash over the same symbol keeps the first version seen.
  make_head({{std::string(kLib), test_support::rust_functions({40, 2})}, {"notes.txt", "one\n"}});
  // The draft is now based on the head with 30 and meets one with 40. This clash offers the
  // version with 30 for `seen`, but the label already has an entry, so the version from the first
  // head stays.
  base::Result<DraftOnHead> later = ws.carry_draft_forward("main");
  ASSERT_TRUE(later.ok()) << error_of(later);
  EXPECT_EQ(contents_of(*later->draft_state).at(std::string(kLib)),
            test_support::rust_functions({10, 2}));
  EXPECT_EQ(later->draft.seen.at("lib.rs::a"), in_base);
}

// The draft edits notes.txt and the new head has no such file, so there is nothing to merge into
// and the draft's whole file goes back.
TEST_F(DraftCarryTest, AFileTheHeadDeletedIsKeptWholeByTheDraft) {
  save_draft_editing(
      "tester", base_,
      {{std::string(kLib), test_support::rust_functions({1, 2})}, {"notes.txt", "two\n"}});
  make_head({{std::string(kLib), test_support::rust_functions({1, 2})}});
  WorkspaceImpl ws = open_local();
  base::Result<DraftOnHead> carried = ws.carry_draft_forward("main");
  ASSERT_TRUE(carried.ok()) << error_of(carried);

  EXPECT_EQ(contents_of(*carried->draft_state).at("notes.txt"), "two\n");
  EXPECT_THAT(kinds(ws), ElementsAre(NoticeKind::DraftKeepsYours));
  EXPECT_THAT(ws.notices()[0].items, ElementsAre("notes.txt"));
  // `seen` is keyed by the label of the file symbol, unlike the notice item, which is the bare
  // path.
  EXPECT_EQ(carried->draft.seen.count("notes.txt::<file>"), 1u);
  EXPECT_THAT(store::LocalBackend(repo_).list_change_requests("main").value(), IsEmpty());
}

// The head turned lib.rs into bytes that are not text, so the draft's
// version of a() cannot be put back into it by symbol.
TEST_F(DraftCarryTest, ASymbolThatCannotBePutBackOpensAChangeRequest) {
  // The draft gets two conflicts with different outcomes: notes.txt is gone from the head and is
  // kept whole, while the change to `a` ends in a change request.
  save_draft_editing(
      "tester", base_,
      {{std::string(kLib), test_support::rust_functions({10, 2})}, {"notes.txt", "two\n"}});
  // The length is given because the bytes include a zero, where a string built from the literal
  // alone would end.
  const std::string binary("\xff\xfe\x00lib", 6);
  const store::SharedState head = make_head({{std::string(kLib), binary}});
  WorkspaceImpl ws = open_local();
  base::Result<DraftOnHead> carried = ws.carry_draft_forward("main");
  ASSERT_TRUE(carried.ok()) << error_of(carried);

  EXPECT_THAT(kinds(ws),
              ElementsAre(NoticeKind::DraftKeepsYours, NoticeKind::ChangeRequestsOpened));
  EXPECT_THAT(ws.notices()[0].items, ElementsAre("notes.txt"));
  EXPECT_EQ(ws.notices()[1].text,
            "'main' norled changes to 1 symbol(s) your draft also changed: change requests opened "
            "(see 'norle cr list'). The workstream's version is kept on disk until you choose.");
  // lib.rs holds the head's bytes here; the draft's value 10 for `a` lives on in the change
  // request and not in the carried state.
  EXPECT_EQ(contents_of(*carried->draft_state),
            (Contents{{std::string(kLib), binary}, {"notes.txt", "two\n"}}));
  const store::ChangeRequestRecords requests =
      store::LocalBackend(repo_).list_change_requests("main").value();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(carried->draft.groups.size(), 1u);
  // The draft must point to the group that was recorded, since that id is its link to the open
  // request.
  EXPECT_EQ(requests[0].group, carried->draft.groups[0]);
  EXPECT_EQ(stored_draft("tester"), carried->draft);
}

// The failure comes after the merge but before the save, which is the order that keeps the old
// draft file intact.
TEST_F(DraftCarryTest, AChangeRequestThatCannotBeRecordedLeavesTheDraftFile) {
  save_draft_editing(
      "tester", base_,
      {{std::string(kLib), test_support::rust_functions({10, 2})}, {"notes.txt", "one\n"}});
  const std::string saved = read_text(draft_file());
  // notes.txt is the same on both sides, so `a` is the only conflict and no notice is due before
  // the recording fails.
  make_head({{std::string(kLib), std::string("\xff\xfe\x00lib", 6)}, {"notes.txt", "one\n"}});
  // A plain file where a folder is needed makes recording the integration fail.
  test_support::write_text(store::workstream_dir(*repo_, "main") / "integrations", "not a folder");
  WorkspaceImpl ws = open_local();
  base::Result<DraftOnHead> carried = ws.carry_draft_forward("main");
  ASSERT_FALSE(carried.ok());
  EXPECT_EQ(read_text(draft_file()), saved);
  EXPECT_THAT(ws.notices(), IsEmpty());
}

}  // namespace
}  // namespace norle::workspace
