/*
 * Checks how edits that were not added survive a move of "main" to a new head. Each test renders a
 * first head, changes files on disk behind the checkout's back, makes another head and runs
 * keep_unadded_edits through a newly opened workspace. The results are read from four places: the
 * returned outcome, the queued notices, the files themselves and the records of what is rendered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using engine::Contents;
using test_support::error_of;
using test_support::read_text;
using test_support::rust_functions;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class UnaddedEditsTest : public test_support::WorkspaceTest {
 protected:
  // Makes `contents` the head of "main", on disk and recorded as this
  // session's rendering.
  store::SharedState render_head(const Contents& contents) {
    // The files are written by hand, so the disk equals the state exactly until a test edits it.
    store::SharedState state = make_head(contents);
    for (const auto& [path, bytes] : contents) write_text(root_ / path, bytes);
    WorkspaceImpl ws = open_local();
    // A state's own id also stands for its head throughout these tests, which is why state ids can
    // be used as heads in the disk index below.
    ws.note_rendered_head(state->id, state->id);
    EXPECT_TRUE(ws.record_rendered("main", state).ok());
    return state;
  }
  // A failure is reported here and an empty outcome returned, so the test can go on. Some tests
  // expect just such an empty outcome, and for them this check is what tells success from failure.
  store::RenderOutcome keep(WorkspaceImpl& ws, const store::SharedState& target) {
    base::Result<store::RenderOutcome> outcome = ws.keep_unadded_edits("main", target);
    EXPECT_TRUE(outcome.ok()) << error_of(outcome);
    return outcome.ok() ? std::move(outcome).value() : store::RenderOutcome{};
  }
  // Loaded from the session file and not asked of the workspace, so it shows what was really
  // saved.
  std::optional<protocol::Hash> rendered() const {
    return store::load_active_session(store::SessionKey{root_, std::nullopt}).value().rendered;
  }
};

// Disk and head change different functions of the same file, so both changes fit together. For
// a.rs the base is (1, 2), the disk has (10, 2) and the head (1, 20), which gives (10, 20).
TEST_F(UnaddedEditsTest, EditsInTwoFilesAreCarriedOntoTheNewHead) {
  render_head(
      {{"a.rs", rust_functions({1, 2})}, {"b.rs", rust_functions({1, 2})}, {"c.txt", "same\n"}});
  write_text(root_ / "a.rs", rust_functions({10, 2}));
  write_text(root_ / "b.rs", rust_functions({11, 2}));
  const store::SharedState head = make_head(
      {{"a.rs", rust_functions({1, 20})}, {"b.rs", rust_functions({1, 21})}, {"c.txt", "same\n"}});
  WorkspaceImpl ws = open_local();
  const store::RenderOutcome outcome = keep(ws, head);

  EXPECT_THAT(outcome.merged, ElementsAre("a.rs", "b.rs"));
  EXPECT_EQ(read_text(root_ / "a.rs"), rust_functions({10, 20}));
  EXPECT_EQ(read_text(root_ / "b.rs"), rust_functions({11, 21}));
  // Two merged files share one notice. c.txt is the same everywhere and is not mentioned.
  ASSERT_EQ(ws.notices().size(), 1u);
  EXPECT_EQ(ws.notices()[0].kind, NoticeKind::CarriedOnDisk);
  EXPECT_THAT(ws.notices()[0].items, ElementsAre("a.rs", "b.rs"));
  EXPECT_EQ(ws.notices()[0].text,
            "Kept your un-added edits in a.rs, b.rs and carried them forward onto the new "
            "version.");
  // Both records must move to the new head: the session's rendering and the marker of what the
  // disk shows.
  EXPECT_EQ(rendered(), head->id);
  EXPECT_EQ(store::load_disk_marker(*repo_).value()->view, head->id);
}

// Three outcomes in one run. In a.rs both sides changed the first function, from 1 to 10 on disk
// and to 30 in the head, so the disk's version stays. In b.rs the base (1, 2), the disk's (1, 11)
// and the head's (40, 2) merge to (40, 11). gone.txt was edited but is deleted by the head, so the
// whole file is left.
TEST_F(UnaddedEditsTest, FilesLeftOnDiskGetOneNoticeEachBeforeTheMergedOnes) {
  render_head(
      {{"a.rs", rust_functions({1, 2})}, {"b.rs", rust_functions({1, 2})}, {"gone.txt", "old\n"}});
  write_text(root_ / "a.rs", rust_functions({10, 2}));  // clashes with the head's a()
  write_text(root_ / "b.rs", rust_functions({1, 11}));  // merges
  write_text(root_ / "gone.txt", "mine\n");             // the head deletes it
  const store::SharedState head =
      make_head({{"a.rs", rust_functions({30, 2})}, {"b.rs", rust_functions({40, 2})}});
  WorkspaceImpl ws = open_local();
  const store::RenderOutcome outcome = keep(ws, head);

  // These are assertions that stop the test, because the loop and the checks below index into both
  // lists.
  ASSERT_EQ(outcome.left.size(), 2u);
  ASSERT_EQ(ws.notices().size(), 3u);
  const std::string follows =
      ". The rest follows the head; once added and stitched, that edit goes to whoever changed "
      "it as a suggestion.";
  // Relies on the notices coming in the order of outcome.left, with the one for merged files last.
  for (std::size_t i = 0; i < 2; ++i) {
    const store::LeftFile& left = outcome.left[i];
    const std::string lead = left.whole_file
                                 ? "Left " + left.path + " as it is on disk"
                                 : "Kept the un-added edit of " + left.path + " on disk";
    EXPECT_EQ(ws.notices()[i].kind, NoticeKind::HeldOnDisk);
    EXPECT_THAT(ws.notices()[i].items, ElementsAre(left.path));
    EXPECT_EQ(ws.notices()[i].text, lead + ": " + left.reason + follows);
  }
  EXPECT_EQ(outcome.left[0].path, "a.rs");
  EXPECT_FALSE(outcome.left[0].whole_file);
  EXPECT_THAT(ws.notices()[0].text, StartsWith("Kept the un-added edit of a.rs on disk: "));
  EXPECT_EQ(outcome.left[1].path, "gone.txt");
  EXPECT_TRUE(outcome.left[1].whole_file);
  EXPECT_THAT(ws.notices()[1].text, StartsWith("Left gone.txt as it is on disk: "));
  EXPECT_EQ(ws.notices()[2].kind, NoticeKind::CarriedOnDisk);
  // A file merged with symbols kept from disk counts among the merged too.
  EXPECT_THAT(ws.notices()[2].items, ElementsAre("a.rs", "b.rs"));
  EXPECT_EQ(read_text(root_ / "a.rs"), rust_functions({10, 2}));
  EXPECT_EQ(read_text(root_ / "gone.txt"), "mine\n");
  EXPECT_EQ(read_text(root_ / "b.rs"), rust_functions({40, 11}));
}

// Only the marker is lost; the session still names this head as rendered. The edit on disk must
// survive, since there is no newer version to move to.
TEST_F(UnaddedEditsTest, NothingIsRenderedWhenTheDiskAlreadyShowsTheTarget) {
  const store::SharedState head = render_head({{"a.rs", rust_functions({1, 2})}});
  write_text(root_ / "a.rs", rust_functions({5, 2}));
  fs::remove((repo_->dir() / "disk.json"));
  WorkspaceImpl ws = open_local();
  const store::RenderOutcome outcome = keep(ws, head);
  EXPECT_EQ(outcome, store::RenderOutcome{});
  EXPECT_THAT(ws.notices(), IsEmpty());
  EXPECT_EQ(read_text(root_ / "a.rs"), rust_functions({5, 2}));
  // Recorded again: the marker is back.
  EXPECT_EQ(store::load_disk_marker(*repo_).value()->view, head->id);
}

// The session says "main" but the marker says the disk shows "feature". Rendering would overwrite
// another workstream's files, so the call must succeed without doing anything.
TEST_F(UnaddedEditsTest, FilesOfAnotherWorkstreamAreLeftAlone) {
  const store::SharedState shown = render_head({{"a.rs", rust_functions({1, 2})}});
  ASSERT_TRUE(store::save_disk_marker(
                  *repo_, store::DiskMarker{"feature", "someone", test_support::hash_of('e')})
                  .ok());
  // Kept as raw text, so that even rewriting the marker with the same meaning but other bytes
  // would be noticed.
  const std::string marker = read_text((repo_->dir() / "disk.json"));
  const store::SharedState head = make_head({{"a.rs", rust_functions({3, 2})}});
  WorkspaceImpl ws = open_local();
  EXPECT_EQ(keep(ws, head), store::RenderOutcome{});
  EXPECT_EQ(read_text(root_ / "a.rs"), rust_functions({1, 2}));
  EXPECT_EQ(read_text((repo_->dir() / "disk.json")), marker);
  EXPECT_EQ(rendered(), shown->id);
  EXPECT_THAT(ws.notices(), IsEmpty());
}

// The disk index knows that notes.txt was rendered at a later head than the
// session's rendering: its bytes on disk are that head's, not an edit.
TEST_F(UnaddedEditsTest, AFileRenderedAtAnotherHeadCountsAsThatHeadsVersion) {
  const store::SharedState first =
      render_head({{"notes.txt", "v0\n"}, {"a.rs", rust_functions({1, 2})}});
  const store::SharedState second =
      make_head({{"notes.txt", "v1\n"}, {"a.rs", rust_functions({1, 2})}});
  // The session still has v0 as rendered, while the disk and the index are at v1. Compared with v0
  // alone, these bytes would look like an un-added edit that clashes with v2. With the index they
  // are the unedited v1, and v2 can simply replace them.
  write_text(root_ / "notes.txt", "v1\n");
  store::DiskIndex index = store::load_disk_index(*repo_);
  index.set_rendered_from("notes.txt", "main", second->id);
  ASSERT_TRUE(store::save_disk_index(index).ok());
  const store::SharedState head =
      make_head({{"notes.txt", "v2\n"}, {"a.rs", rust_functions({1, 2})}});

  WorkspaceImpl ws = open_local();
  const store::RenderOutcome outcome = keep(ws, head);
  EXPECT_THAT(outcome.written, ElementsAre("notes.txt"));
  EXPECT_THAT(outcome.left, IsEmpty());
  EXPECT_EQ(read_text(root_ / "notes.txt"), "v2\n");
  EXPECT_THAT(ws.notices(), IsEmpty());
  // The entry must follow the file to the new head, or the next move would start from the wrong
  // version.
  EXPECT_EQ(store::load_disk_index(*repo_).rendered_from_of("notes.txt")->head, head->id);
  EXPECT_NE(first->id, head->id);
}

}  // namespace
}  // namespace norle::workspace
