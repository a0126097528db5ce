/*
 * Tests how the workspace decides what the disk shows, how it records a render and how it scans
 * the checkout. Each case puts session files, disk markers or working files in place directly,
 * then calls the workspace and looks at its answer or at the files it left. Made-up hashes stand
 * for states that are not in the store, which is how the fallback paths are reached.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "norle/test_support/faulty_files.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using store::DiskMarker;
using test_support::error_of;
using test_support::hash_of;
using test_support::read_text;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::Pair;

// The helpers write and read the records through the store, not the workspace under test. A failed
// ASSERT in one ends only that helper, not the calling test.
class RenderedStateTest : public test_support::WorkspaceTest {
 protected:
  void save_session(std::optional<Hash> rendered, std::optional<Hash> head = std::nullopt) const {
    store::ActiveSession session{"main", "an intent", rendered, head};
    ASSERT_TRUE(store::save_active_session(store::SessionKey{root_, std::nullopt}, session).ok());
  }
  store::ActiveSession session() const {
    return store::load_active_session(store::SessionKey{root_, std::nullopt}).value();
  }
  void save_marker(std::string ws, std::string session, const Hash& view) const {
    ASSERT_TRUE(
        store::save_disk_marker(*repo_, DiskMarker{std::move(ws), std::move(session), view}).ok());
  }
};

TEST_F(RenderedStateTest, WithoutADiskMarkerTheSessionsRenderingCounts) {
  WorkspaceImpl ws = open_local();
  const store::SharedState target = stored_state({{"a.txt", "target\n"}});
  const store::SharedState shown = stored_state({{"a.txt", "shown\n"}});
  // With no marker on disk, nothing can be in the way.
  EXPECT_EQ(ws.rendered_marker("main", *target).value(), std::nullopt);
  EXPECT_TRUE(ws.check_rendered_workstream("main", *target).ok());

  save_session(shown->id);
  EXPECT_EQ(ws.rendered_state("main", target).value()->id, shown->id);
  save_session(target->id);
  // Compares pointers, not ids: the caller's own object must come back.
  EXPECT_EQ(ws.rendered_state("main", target).value(), target);
  // A session that never rendered, where nothing was: the fallback's files
  // on disk, whatever they hold, and none of those missing there.
  save_session(std::nullopt);
  // a.txt is not on disk yet and no render is on record, so the only file drops out.
  const store::SharedState nothing = ws.rendered_state("main", target).value();
  EXPECT_EQ(nothing->files, protocol::StateFiles{});
  EXPECT_EQ(nothing->id, protocol::WorkstreamState::from_files({}).id);
  // The text differs from the target's, but presence alone decides. Now nothing is missing, and
  // the target itself is returned.
  write_text(root_ / "a.txt", "mine\n");
  EXPECT_EQ(ws.rendered_state("main", target).value(), target);
  // Where another session rendered, the disk has what it rendered.
  fs::remove(root_ / "a.txt");
  // The file is gone again, yet the target is not cut down: the marker says a render took place,
  // so the absence is a deletion.
  save_marker("main", "other", shown->id);
  EXPECT_EQ(ws.rendered_state("main", target).value(), target);
  // Without the marker, the session's record decides alone again.
  fs::remove(repo_->dir() / "disk.json");
  // A rendered state that cannot be read gives the fallback.
  save_session(hash_of('4'));
  EXPECT_EQ(ws.rendered_state("main", target).value(), target);
}

TEST_F(RenderedStateTest, FilesRenderedForAnotherWorkstreamAreRefusedUnlessTheyAreTheTarget) {
  WorkspaceImpl ws = open_local();
  const store::SharedState target = stored_state({{"a.txt", "target\n"}});
  const store::SharedState other = stored_state({{"a.txt", "other\n"}});

  // The marker shows a different state, but for the same workstream, which is no conflict.
  save_marker("main", "bob", other->id);
  EXPECT_TRUE(ws.check_rendered_workstream("main", *target).ok());
  // Another workstream, but the files are already those of the target.
  save_marker("feature", "bob", target->id);
  EXPECT_TRUE(ws.check_rendered_workstream("main", *target).ok());
  save_marker("feature", "bob", other->id);
  // Another workstream and another state, but this session rendered it itself.
  save_session(other->id);
  EXPECT_TRUE(ws.check_rendered_workstream("main", *target).ok());

  // Now the session's record disagrees with the marker as well, so none of the exceptions holds.
  save_session(hash_of('5'));
  EXPECT_EQ(ws.rendered_marker("main", *target).value(), (DiskMarker{"feature", "bob", other->id}));
  EXPECT_EQ(error_of(ws.check_rendered_workstream("main", *target)),
            "Files on disk show workstream 'feature' (rendered by 'bob'), but you are on 'main'. "
            "Run 'norle checkout main' first.");
  // The marker's state is returned, not the one the session names, since the marker is for another
  // workstream.
  EXPECT_EQ(ws.rendered_state("main", target).value()->id, other->id);

  // No state is stored under this hash, so the read fails and the fallback is used.
  save_marker("feature", "bob", hash_of('6'));
  EXPECT_EQ(ws.rendered_state("main", target).value(), target);

  // A broken marker file is an error for both calls; it is not treated as a missing marker.
  write_text(repo_->dir() / "disk.json", "[");
  EXPECT_FALSE(ws.rendered_marker("main", *target).ok());
  EXPECT_FALSE(ws.rendered_state("main", target).ok());
}

TEST_F(RenderedStateTest, ARenderIsRecordedInTheSessionTheStoreAndTheMarker) {
  WorkspaceImpl ws = open_local();
  const store::FsStore store(repo_->objects_dir());
  auto state = std::make_shared<const protocol::WorkstreamState>(
      engine::state_from_files({{"b.txt", "new\n"}}, store).value());
  // The session starts with a head of its own, to show below that it does not outlive a new
  // render.
  save_session(hash_of('1'), hash_of('2'));

  ASSERT_TRUE(ws.record_rendered("feature", state).ok());
  // The workstream and the rendered id are new, the intent is kept, and the old head is gone
  // because none was noted for this state.
  EXPECT_EQ(session(), (store::ActiveSession{"feature", "an intent", state->id, std::nullopt}));
  EXPECT_EQ(store::load_disk_marker(*repo_).value(), (DiskMarker{"feature", "tester", state->id}));
  EXPECT_TRUE(store::has_state(*repo_, state->id));
  EXPECT_EQ(ws.rendered_head_of(state->id), std::nullopt);

  // Only the head differs from the first record, and that is enough for the session to be written
  // again.
  ws.note_rendered_head(state->id, hash_of('3'));
  ASSERT_TRUE(ws.record_rendered("feature", state).ok());
  EXPECT_EQ(session().rendered_head, hash_of('3'));
}

TEST_F(RenderedStateTest, ARenderedStateThatCannotBeStoredIsNotRecorded) {
  WorkspaceImpl ws = open_local();
  const store::FsStore store(repo_->objects_dir());
  auto state = std::make_shared<const protocol::WorkstreamState>(
      engine::state_from_files({{"b.txt", "new\n"}}, store).value());
  // Saved before the faulty files are put in place, so this write is not counted among those that
  // can fail.
  save_session(hash_of('1'));
  // The second write: the session file's, or the state's manifest.
  norle::test_support::FaultyFiles full_disk;
  const platform::FilesOverride faults(full_disk);
  // The first write succeeds and the second reports a full disk, so the failure falls in the
  // middle of the recording.
  full_disk.fail_at(norle::test_support::FaultyFiles::Step::Write, 2, ENOSPC);
  EXPECT_FALSE(ws.record_rendered("feature", state).ok());
  EXPECT_TRUE(full_disk.fault_happened());
  EXPECT_FALSE(store::has_state(*repo_, state->id));
  // The session still names the earlier state, not one the store lacks.
  EXPECT_EQ(session().rendered, hash_of('1'));
}

TEST_F(RenderedStateTest, TheHeadOfAStateComesFromTheMemoThenTheSession) {
  WorkspaceImpl ws = open_local();
  save_session(hash_of('1'), hash_of('2'));
  EXPECT_EQ(ws.rendered_head_of(hash_of('1')), hash_of('2'));
  // The session has a head, but for a different state, so it must not be given out here.
  EXPECT_EQ(ws.rendered_head_of(hash_of('7')), std::nullopt);
  ws.note_rendered_head(hash_of('7'), hash_of('8'));
  EXPECT_EQ(ws.rendered_head_of(hash_of('7')), hash_of('8'));
  // Hash 1 was known only from the session and never noted, so a broken session file leaves no
  // answer, and no error.
  write_text(root_ / ".norle/sessions/tester.json", "not json");
  EXPECT_EQ(ws.rendered_head_of(hash_of('1')), std::nullopt);
}

TEST_F(RenderedStateTest, AScanSavesTheIndexAndAFailedOneLeavesItAsItWas) {
  WorkspaceImpl ws = open_local();
  write_text(root_ / "a.txt", "on disk\n");
  // These bytes are not valid UTF-8. The base holds the same ones, so the file must not appear
  // among the changes.
  write_text(root_ / "c.bin", std::string("\xff\xfe", 2));
  const store::SharedState base =
      stored_state({{"a.txt", "base\n"}, {"c.bin", std::string("\xff\xfe", 2)}});
  const fs::path index = repo_->dir() / "cache/disk-index.json";

  base::Result<store::DiskScan> scan = ws.scan_disk(*base);
  ASSERT_TRUE(scan.ok()) << error_of(scan);
  // Only a.txt differs from the base, and it is listed with the text found on disk.
  EXPECT_THAT(scan->changed, ElementsAre(Pair("a.txt", std::optional<std::string>("on disk\n"))));
  const std::string saved = read_text(index);
  EXPECT_NE(saved, "");

  // A base file whose blob is gone cannot be rendered: the scan fails.
  fs::remove_all(repo_->objects_dir() / "blobs");
  write_text(root_ / "c.bin", std::string("\xff\xfd", 2));
  const store::SharedState other = stored_state({{"c.bin", std::string("\xff\x01", 2)}});
  // Removed a second time because the state above was stored after the first removal.
  fs::remove_all(repo_->objects_dir() / "blobs");
  EXPECT_FALSE(ws.scan_disk(*other).ok());
  // The failed scan left the saved index byte for byte the same.
  EXPECT_EQ(read_text(index), saved);
}

}  // namespace
}  // namespace norle::workspace
