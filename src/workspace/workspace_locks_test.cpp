/*
 * Exercises lock order, failure and prefetching through three views: the locks this thread holds,
 * the log of released locks, and the counters of a fake server. The own session is tester, and the
 * other names are picked by where they sort: alice and bob before it, w, x and zed after it. Each
 * test writes its session files, drafts or index first and opens the workspace afterwards, in
 * local or server mode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/objects/drafts.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using test_support::error_of;
using test_support::hash_of;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class WorkspaceLocksTest : public test_support::WorkspaceTest {
 protected:
  // Must match the path the repository really locks; otherwise block_lock would put its folder
  // elsewhere and the failure cases would succeed.
  fs::path session_lock_path(std::string_view session) const {
    return root_ / ".norle/locks/sessions" / (std::string(session) + ".lock");
  }
  // A lock file that cannot be opened: a folder in its place.
  void block_lock(const fs::path& path) const {
    // An existing lock file has to go first, as a folder cannot be created over it.
    fs::remove_all(path);
    fs::create_directories(path);
  }

  // Puts the own session on main with the given rendered head, the one field needed_states reads
  // besides the workstream name.
  void set_rendered_head(const std::optional<Hash>& head) const {
    store::ActiveSession session{"main", std::nullopt, hash_of('e'), head};
    ASSERT_TRUE(store::save_active_session(store::SessionKey{root_, std::nullopt}, session).ok());
  }
  // Reads the head from the local record, so it is an id the check under the lock will find.
  Hash main_head() const { return store::LocalBackend(repo_).get_workstream("main").value().head; }
  // The flag decides whether ops is empty, which is what makes needed_states count or skip the
  // base.
  static protocol::Draft draft_on(const Hash& base, bool with_op) {
    protocol::Draft draft = protocol::Draft::create(base);
    if (with_op) draft.ops.push_back({protocol::Operation::FileDelete{"a.txt", std::nullopt}});
    return draft;
  }
};

TEST_F(WorkspaceLocksTest, LocalModeTakesTheSessionLockThenTheRepositoryLockOnce) {
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(ws.acquire_locks().ok());
  EXPECT_THAT(store::this_thread_locks().held_sessions, ElementsAre("tester"));
  EXPECT_EQ(store::this_thread_locks().shared_depth, 1u);
  ASSERT_TRUE(ws.take_shared_lock().ok());
  ASSERT_TRUE(ws.acquire_locks().ok());
  EXPECT_EQ(store::this_thread_locks().shared_depth, 1u);
  EXPECT_FALSE(ws.prefetched());
  // An empty log shows that the repeated calls kept the locks rather than releasing and retaking
  // them.
  EXPECT_THAT(released_locks(), IsEmpty());

  ws.release_locks();
  EXPECT_THAT(released_locks(), ElementsAre("shared", "session:tester"));
  EXPECT_THAT(store::this_thread_locks().held_sessions, IsEmpty());
  EXPECT_EQ(store::this_thread_locks().shared_depth, 0u);
  // A second release finds nothing held, so the log keeps its two entries.
  ws.release_locks();
  EXPECT_THAT(released_locks(), ElementsAre("shared", "session:tester"));
}

// Each case puts a folder where one lock file belongs and runs a step up to that lock. Both
// lock_sessions cases go through the full retake, because bob sorts before tester. With zed
// blocked, bob and tester are already held again when it fails; with bob blocked, nothing is.
TEST_F(WorkspaceLocksTest, EveryFailingStepLeavesNoLockOnceTheWorkspaceIsDropped) {
  const struct {
    std::string name;
    fs::path blocked;
    std::function<base::Status(WorkspaceImpl&)> step;
  } cases[] = {
      {"own session", session_lock_path("tester"),
       [](WorkspaceImpl& ws) { return ws.acquire_locks(); }},
      {"repository", root_ / ".norle/lock", [](WorkspaceImpl& ws) { return ws.acquire_locks(); }},
      {"later session", session_lock_path("zed"),
       [](WorkspaceImpl& ws) {
         EXPECT_TRUE(ws.acquire_locks().ok());
         return ws.lock_sessions({"bob", "zed"});
       }},
      {"earlier session", session_lock_path("bob"),
       [](WorkspaceImpl& ws) {
         EXPECT_TRUE(ws.acquire_locks().ok());
         return ws.lock_sessions({"bob", "zed"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    block_lock(c.blocked);
    {
      // The inner scope ends the workspace before the session locks are counted, since a failed
      // step may leave some held until then. The repository lock must be free already inside it.
      WorkspaceImpl ws = open_local();
      const base::Status status = c.step(ws);
      EXPECT_EQ(error_of(status),
                "opening lock " + c.blocked.string() + ": Is a directory (os error 21)");
      EXPECT_FALSE(ws.holds_shared_lock());
      EXPECT_EQ(store::this_thread_locks().shared_depth, 0u);
    }
    EXPECT_THAT(store::this_thread_locks().held_sessions, IsEmpty());
    EXPECT_EQ(store::this_thread_locks().shared_depth, 0u);
    // The obstacle is cleared so that the next case fails on its own lock and not on this one.
    fs::remove_all(c.blocked);
  }
  // Nothing is left held for another handle either.
  EXPECT_TRUE(repo_->lock_shared(std::chrono::milliseconds(0)).ok());
}

TEST_F(WorkspaceLocksTest, FurtherSessionsKeepSessionLocksBeforeTheRepositoryLockInByteOrder) {
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(ws.acquire_locks().ok());

  // The own session and held ones change nothing, not even the repository lock.
  ASSERT_TRUE(ws.lock_sessions({"tester"}).ok());
  // The own name is filtered out, leaving nothing to add, so the call returns before releasing
  // anything.
  EXPECT_THAT(released_locks(), IsEmpty());

  // Sessions after the own one: only they are taken, the repository lock around them.
  ASSERT_TRUE(ws.lock_sessions({"zed", "x", "zed"}).ok());
  // zed was named twice but is locked once, and x comes first although it was given second.
  EXPECT_THAT(ws.other_locked_sessions(), ElementsAre("x", "zed"));
  EXPECT_THAT(released_locks(), ElementsAre("shared"));
  EXPECT_TRUE(ws.holds_shared_lock());
  ASSERT_TRUE(ws.lock_sessions({"x", "tester"}).ok());
  EXPECT_THAT(released_locks(), ElementsAre("shared"));

  // One before it: every session lock is retaken in byte order.
  remove_lock_log();
  ASSERT_TRUE(ws.lock_sessions({"alice"}).ok());
  // alice sorts before tester, so the whole set is given back: the repository lock, the further
  // sessions, then the own one.
  EXPECT_THAT(released_locks(),
              ElementsAre("shared", "session:x", "session:zed", "session:tester"));
  // The order listed is the order of taking, with tester in its sorted place between alice and x.
  EXPECT_THAT(store::this_thread_locks().held_sessions, ElementsAre("alice", "tester", "x", "zed"));
  EXPECT_THAT(ws.other_locked_sessions(), ElementsAre("alice", "x", "zed"));
  EXPECT_TRUE(ws.holds_shared_lock());

  remove_lock_log();
  ws.release_locks();
  // On release the own session comes last, although it was taken second.
  EXPECT_THAT(released_locks(),
              ElementsAre("shared", "session:alice", "session:x", "session:zed", "session:tester"));
}

TEST_F(WorkspaceLocksTest, ANewSessionBeforeAHeldLaterOneRetakesEverySessionLock) {
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(ws.acquire_locks().ok());
  ASSERT_TRUE(ws.lock_sessions({"x"}).ok());

  // "w" sorts after the own session but before the held "x".
  remove_lock_log();
  ASSERT_TRUE(ws.lock_sessions({"w"}).ok());
  // Comparing w with tester alone would have appended it after x; the largest held name is x, so
  // tester and x are both given back.
  EXPECT_THAT(released_locks(), ElementsAre("shared", "session:x", "session:tester"));
  EXPECT_THAT(store::this_thread_locks().held_sessions, ElementsAre("tester", "w", "x"));
  EXPECT_THAT(ws.other_locked_sessions(), ElementsAre("w", "x"));
  EXPECT_TRUE(ws.holds_session_lock());
  EXPECT_TRUE(ws.holds_shared_lock());

  // Without the own session's lock, only the further ones are retaken.
  ws.release_locks();
  ASSERT_TRUE(ws.lock_sessions({"x"}).ok());
  ASSERT_TRUE(ws.lock_sessions({"w"}).ok());
  // The retake covers x and w only, as the own session is added back just when it was held before.
  EXPECT_THAT(store::this_thread_locks().held_sessions, ElementsAre("w", "x"));
  EXPECT_FALSE(ws.holds_session_lock());
}

// lock_sessions restores the repository lock only if it was held on entry, and it does not take
// the own session's lock.
TEST_F(WorkspaceLocksTest, WithoutTheRepositoryLockFurtherSessionsLeaveItUntaken) {
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(ws.lock_sessions({"bob"}).ok());
  EXPECT_FALSE(ws.holds_shared_lock());
  EXPECT_FALSE(ws.holds_session_lock());
  EXPECT_THAT(ws.other_locked_sessions(), ElementsAre("bob"));
}

// Each source of a needed state gets its own digit, so a wrong id in the result points to the rule
// that let it in. Digits 1 and 2 come from the disk index, 3 and 4 from bob's drafts, 7 from the
// session file; 5 and 6 must not appear.
TEST_F(WorkspaceLocksTest, NeededStatesNameRenderedHeadsNonEmptyDraftBasesAndTheSessionsHead) {
  store::DiskIndex index = store::load_disk_index(*repo_);
  index.set_rendered_from("a.txt", "main", hash_of('1'));
  index.set_rendered_from("b.txt", "other", hash_of('2'));
  ASSERT_TRUE(store::save_disk_index(index).ok());
  ASSERT_TRUE(store::save_draft(*repo_, "bob", "main", draft_on(hash_of('3'), true)).ok());
  ASSERT_TRUE(store::save_draft(*repo_, "bob", "other", draft_on(hash_of('4'), true)).ok());
  protocol::Draft only_seen = draft_on(hash_of('5'), false);
  // A revert without ops still leaves the draft out: neither its base 5 nor the reverted state 6
  // is needed.
  only_seen.reverts.push_back(hash_of('6'));
  ASSERT_TRUE(store::save_draft(*repo_, "carl", "main", only_seen).ok());
  // An unreadable draft must be passed over without spoiling the rest of the set.
  write_text(store::draft_path(repo_->dir(), "dave", "main"), "{broken");
  set_rendered_head(hash_of('7'));

  WorkspaceImpl ws = open_local();
  EXPECT_THAT(ws.needed_states("main"),
              UnorderedElementsAre(hash_of('1'), hash_of('3'), hash_of('7')));
  // The session's rendered head 7 is missing here because the session is on main.
  EXPECT_THAT(ws.needed_states("other"), UnorderedElementsAre(hash_of('2'), hash_of('4')));
}

TEST_F(WorkspaceLocksTest, ServerModeTakesTheLockOnceWhenTheRecordNamesEveryNeededState) {
  set_rendered_head(main_head());
  WorkspaceImpl ws = open_server();
  ASSERT_TRUE(ws.acquire_locks().ok());
  EXPECT_TRUE(ws.prefetched());
  // The rendered head and the workstream's head are the same id, and the wanted states form a set,
  // so one read is enough.
  EXPECT_THAT(server_->states_read, ElementsAre(main_head()));
  EXPECT_EQ(server_->forgets, 0);
  ws.release_locks();
  EXPECT_FALSE(ws.prefetched());
  EXPECT_THAT(released_locks(), ElementsAre("shared", "session:tester"));
}

// State 9 is in no history, so all three checks fail and the lock is taken a fourth time
// unchecked. That gives three forgets, one per failed check, and four releases of the repository
// lock: three between attempts and one at the end.
TEST_F(WorkspaceLocksTest, ServerModeTakesTheLockFourTimesWhenANeededStateIsNeverNamed) {
  set_rendered_head(hash_of('9'));
  WorkspaceImpl ws = open_server();
  ASSERT_TRUE(ws.acquire_locks().ok());
  EXPECT_FALSE(ws.prefetched());
  EXPECT_TRUE(ws.holds_shared_lock());
  EXPECT_EQ(server_->forgets, 3);
  EXPECT_EQ(server_->states_read.size(), 6u);  // the head and the unknown state, three times
  ws.release_locks();
  EXPECT_THAT(released_locks(),
              ElementsAre("shared", "shared", "shared", "shared", "session:tester"));
}

TEST_F(WorkspaceLocksTest, SyncedBeforeKeepsWhatTheCacheHeldBeforeTheFirstPrefetch) {
  cached_heads_["main"] = hash_of('a');
  set_rendered_head(main_head());
  WorkspaceImpl ws = open_server();
  ASSERT_TRUE(ws.acquire_locks().ok());
  // The cache now answers b, but the second prefetch finds an entry for main and keeps a.
  server_->cached_heads["main"] = hash_of('b');
  ws.release_locks();
  ASSERT_TRUE(ws.acquire_locks().ok());
  EXPECT_EQ(ws.synced_before().at("main"), hash_of('a'));

  // A further session retakes the repository lock with a new prefetch.
  ASSERT_TRUE(ws.lock_sessions({"zed"}).ok());
  // zed sorts after tester, so only the repository lock is retaken; its prefetch again leaves the
  // first head in place.
  EXPECT_EQ(ws.synced_before().at("main"), hash_of('a'));
  EXPECT_EQ(ws.synced_before().size(), 1u);
  // Retaking every session lock tells the server side to forget its cache.
  ASSERT_TRUE(ws.lock_sessions({"alice"}).ok());
  // The single forget comes from the retake that alice forces. The earlier takings passed their
  // first check, so none of them added one.
  EXPECT_EQ(server_->forgets, 1);
}

}  // namespace
}  // namespace norle::workspace
