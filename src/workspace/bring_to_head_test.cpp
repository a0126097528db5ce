/*
 * Tests bring_to_head on a checkout whose files on disk are those of main, while a second
 * workstream, feature, has another head. The tests render main again, switch to feature and try
 * switches that must be refused, then read the files, the session record and the operation log.
 * One test runs in server mode and follows the shared repository lock through the lookup.
 */
#include <gtest/gtest.h>

#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/workstream_records.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::oplog::Action;
using test_support::error_of;
using test_support::read_text;
using test_support::write_text;

class BringToHeadTest : public test_support::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    main_ = stored_state({{"a.py", "a = 1\n"}, {"b.py", "b = 1\n"}});
    set_head("main", main_->id);
    const store::LocalBackend local(repo_);
    ASSERT_TRUE(
        local.create_workstream(actor(), store::CreateRequest{"feature", std::string("main"), {}})
            .ok());
    // Against main, feature changes a.py, leaves b.py alone and adds n.py, so a switch meets one
    // file of each kind.
    feature_ = stored_state({{"a.py", "a = 2\n"}, {"b.py", "b = 1\n"}, {"n.py", "n = 2\n"}});
    set_head("feature", feature_->id);
    // main's files, as this session rendered them.
    write_text(root_ / "a.py", "a = 1\n");
    write_text(root_ / "b.py", "b = 1\n");
    // The rendered id matches the files just written, so they count as unedited when a test
    // starts.
    ASSERT_TRUE(store::save_active_session(
                    {root_, std::nullopt},
                    store::ActiveSession{"main", std::nullopt, main_->id, std::nullopt})
                    .ok());
  }
  // Replaces only the head in the stored record and keeps its other fields.
  void set_head(std::string_view ws, const protocol::Hash& head) const {
    protocol::WorkstreamMeta meta = store::find_workstream_meta(*repo_, ws).value();
    meta.head = head;
    ASSERT_TRUE(store::save_workstream_meta(*repo_, meta).ok());
  }
  // Picks out the Switched entries, so other actions in the log don't disturb the comparison.
  std::vector<Action> switches() const {
    std::vector<Action> found;
    const std::vector<store::OpLogEntry> entries = store::read_oplog(*repo_).value();
    for (const store::OpLogEntry& entry : entries) {
      if (std::holds_alternative<Action::Switched>(entry.action.v)) found.push_back(entry.action);
    }
    return found;
  }
  store::SharedState main_;
  store::SharedState feature_;
};

TEST_F(BringToHeadTest, TheCurrentWorkstreamIsRenderedWithoutASwitch) {
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(ws.bring_to_head("main").ok());
  EXPECT_TRUE(switches().empty());
  EXPECT_EQ(store::load_active_session({root_, std::nullopt}).value().rendered, main_->id);
  EXPECT_EQ(store::load_disk_marker(*repo_).value()->view, main_->id);
}

TEST_F(BringToHeadTest, AnotherWorkstreamIsRenderedAndTheSwitchLogged) {
  WorkspaceImpl ws = open_local();
  // A new file that the target has with the same bytes is no obstacle.
  write_text(root_ / "n.py", "n = 2\n");
  // Neither workstream has x.py, so it is not an obstacle and the rendering leaves it alone.
  write_text(root_ / "x.py", "x\n");
  // The blank and the line break around the name are trimmed, so the session and the log get plain
  // feature.
  base::Result<store::RenderOutcome> outcome = ws.bring_to_head(" feature\n");
  ASSERT_TRUE(outcome.ok()) << error_of(outcome);
  EXPECT_EQ(read_text(root_ / "a.py"), "a = 2\n");
  EXPECT_EQ(read_text(root_ / "x.py"), "x\n");
  EXPECT_EQ(switches(), (std::vector<Action>{{Action::Switched{"main", "feature"}}}));
  const store::ActiveSession session = store::load_active_session({root_, std::nullopt}).value();
  EXPECT_EQ(session.workstream_slug, "feature");
  EXPECT_EQ(session.rendered, feature_->id);
  EXPECT_EQ(ws.current_workstream().value(), "feature");
}

// Three kinds of obstacle at once: a changed file, a deleted one, which is also reported as
// edited, and a new file whose bytes differ from feature's. x.py is left out of the message
// because feature has no such file.
TEST_F(BringToHeadTest, EditsInNoDraftRefuseAndTouchNothing) {
  WorkspaceImpl ws = open_local();
  write_text(root_ / "a.py", "a = 7\n");
  fs::remove(root_ / "b.py");
  write_text(root_ / "n.py", "n = 3\n");
  write_text(root_ / "x.py", "x\n");
  EXPECT_EQ(error_of(ws.bring_to_head("  feature ")),
            "Can't switch to 'feature': files on disk have edits that are not in a draft:\n"
            "  a.py (edited, not added)\n"
            "  b.py (edited, not added)\n"
            "  n.py (not added; 'feature' has a different file there)\n"
            "Add them with 'norle add' (or undo them) first.");
  EXPECT_EQ(read_text(root_ / "a.py"), "a = 7\n");
  EXPECT_FALSE(fs::exists(root_ / "b.py"));
  EXPECT_EQ(read_text(root_ / "n.py"), "n = 3\n");
  EXPECT_TRUE(switches().empty());
  // The refusal comes before the rendering step, so no disk.json has been written.
  EXPECT_FALSE(fs::exists(repo_->dir() / "disk.json"));
}

TEST_F(BringToHeadTest, InServerModeTheHeldRepositoryLockIsLetGoForTheFirstLookup) {
  WorkspaceImpl ws = open_server();
  ASSERT_TRUE(ws.acquire_locks().ok());
  // Clears what was logged so far, so that only the releases made by bring_to_head are counted.
  remove_lock_log();
  ASSERT_TRUE(ws.bring_to_head("feature").ok());
  EXPECT_EQ(released_locks(), std::vector<std::string>{"shared"});
  EXPECT_TRUE(ws.holds_shared_lock());
  EXPECT_FALSE(ws.prefetched());

  // Without the lock held there is nothing to let go.
  ws.release_locks();
  remove_lock_log();
  // No shared lock is held at the start this time, so the early lookup is skipped and no lock is
  // taken on the caller's behalf.
  ASSERT_TRUE(ws.bring_to_head("main").ok());
  EXPECT_TRUE(released_locks().empty());
  EXPECT_FALSE(ws.holds_shared_lock());
}

// The name is looked up before a draft is carried or the disk scanned, and the lookup's own error
// comes back unchanged.
TEST_F(BringToHeadTest, AnUnknownWorkstreamIsRefused) {
  WorkspaceImpl ws = open_local();
  EXPECT_EQ(error_of(ws.bring_to_head("nope")),
            "Workstream 'nope' not found. List workstreams with 'norle workstream list'.");
}

}  // namespace
}  // namespace norle::workspace
