/*
 * Checks the filter between disk events and the wake-up queue against a checkout with known ignore
 * rules. Some tests ask change_counts about single paths; others pass whole events to
 * on_disk_event and read the queue to see how many wake-ups arrived and what they say. The paths
 * need not exist on disk, since they are judged by name and by the folder flag.
 */
#include "norle/watcher/disk_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "follow_test_support.h"

namespace norle::watcher {
namespace {

class DiskEventsTest : public SessionCheckoutTest {
 protected:
  // The patterns cover the cases the table below relies on: a wildcard with an exception, a folder
  // with an exception inside it, and a pattern anchored at the root.
  DiskEventsTest()
      : SessionCheckoutTest("# generated\n*.log\ngen/\n!gen/keep.txt\n!keep.log\n/anchored.txt\n") {
  }

  // Makes a new context on each call and so reads the ignore file again, which lets a test rewrite
  // that file first.
  WatchContext context() { return make_watch_context(root(), queue_); }
  // The qualified name reaches the helper of the namespace; without it the call would find this
  // method, which takes no arguments.
  int take_wake_ups() { return watcher::take_wake_ups(*queue_); }

  std::shared_ptr<WakeQueue> queue_ = std::make_shared<WakeQueue>();
};

// "keep.log" counts because a later pattern takes it back from "*.log", but "gen/keep.txt" does
// not: its folder is ignored as a whole, and an exception can't reach inside. "/anchored.txt"
// matches at the root alone, so "sub/anchored.txt" counts. The "tester2" row guards the comparison
// by whole components, as its name begins with that of the session's folder.
TEST_F(DiskEventsTest, WhichChangesCount) {
  const struct {
    const char* path;
    bool folder;
    bool counts;
  } cases[] = {
      {"src/main.rs", false, true},
      {"src", true, true},
      {".norleignore", false, true},
      {".norlex/file", false, true},
      {"sub/anchored.txt", false, true},
      {"keep.log", false, true},
      // The checkout's ignore rules and the built-in ones.
      {"notes.log", false, false},
      {"deep/er/notes.log", false, false},
      {"anchored.txt", false, false},
      {"gen", true, false},
      {"gen/out.rs", false, false},
      {"gen/keep.txt", false, false},
      {"node_modules/pkg/index.js", false, false},
      {"target", true, false},
      {"app/build/out.o", false, false},
      {".git/HEAD", false, false},
      // A folder-only pattern names no file.
      {"gen", false, true},
      // Under ".norle", only the session's own drafts.
      {".norle/drafts/tester", true, true},
      {".norle/drafts/tester/main.json", false, true},
      {".norle/drafts/tester/feature%2Fx.json.tmp-1-2", false, true},
      {".norle", true, false},
      {".norle/drafts", true, false},
      {".norle/drafts/tester2/main.json", false, false},
      {".norle/drafts/other/main.json", false, false},
      {".norle/repo.lock", false, false},
      {".norle/objects/ab/cdef", false, false},
      {".norle/mirror/state.json", false, false},
      {".norle/cache/watch/cookie-1", false, false},
      {".norle/decisions/d1.toml", false, false},
  };
  const WatchContext ctx = context();
  for (const auto& c : cases) {
    EXPECT_EQ(change_counts(ctx, {c.path, c.folder}), c.counts) << c.path;
  }
}

TEST_F(DiskEventsTest, TheWatchersOwnFilesNeverCount) {
  // The own files are matched by their full path from the root, as a file and not as a folder. The
  // last check uses a context without own files, to show that the same path counts otherwise.
  const WatchContext ctx = make_watch_context(root(), queue_, {"out/watch.txt", "out/watch.txt.1"});
  EXPECT_FALSE(change_counts(ctx, {"out/watch.txt", false}));
  EXPECT_FALSE(change_counts(ctx, {"out/watch.txt.1", false}));
  EXPECT_TRUE(change_counts(ctx, {"out", true}));
  EXPECT_TRUE(change_counts(ctx, {"out/watch.txt2", false}));
  EXPECT_TRUE(change_counts(ctx, {"watch.txt", false}));
  EXPECT_TRUE(change_counts(context(), {"out/watch.txt", false}));
}

TEST_F(DiskEventsTest, TheIgnoreFileIsJudgedByItsOwnRules) {
  // The file is rewritten before context() loads it, so the new rule already applies to the ignore
  // file itself.
  write_text(root() / ".norleignore", ".norleignore\n");
  EXPECT_FALSE(change_counts(context(), {".norleignore", false}));
}

TEST_F(DiskEventsTest, EachEventSendsAtMostOneWakeUp) {
  using platform::DirChanges;
  const WatchContext ctx = context();
  // An event with lost changes wakes the watcher even with no path that counts, while an error of
  // the watch sends nothing.
  const struct {
    const char* name;
    base::Result<DirChanges> event;
    int wake_ups;
  } cases[] = {
      {"two that count", DirChanges{{{"a.rs", false}, {"b.rs", false}}, false}, 1},
      {"ignored, then one that counts",
       DirChanges{{{"a.log", false}, {".norle/repo.lock", false}, {"z.rs", false}}, false}, 1},
      {"only ignored", DirChanges{{{"a.log", false}, {".norle/objects/ab", true}}, false}, 0},
      {"lost events", DirChanges{{}, true}, 1},
      {"lost events beside ignored", DirChanges{{{"a.log", false}}, true}, 1},
      {"an error of the watch", base::Error("the watched folder was removed"), 0},
  };
  for (const auto& c : cases) {
    on_disk_event(ctx, c.event);
    // Taking the wake-ups also empties the queue, so the next row starts from zero.
    EXPECT_EQ(take_wake_ups(), c.wake_ups) << c.name;
  }
  // An event that arrives after the queue is closed must be harmless and leave nothing to take.
  queue_->close();
  on_disk_event(ctx, DirChanges{{{"a.rs", false}}, false});
  EXPECT_EQ(take_wake_ups(), 0);
}

TEST_F(DiskEventsTest, AWakeUpSaysWhenOnlyTheSessionsDraftsChanged) {
  using platform::DirChanges;
  const WatchContext ctx = context();
  // Ignored files beside the draft don't spoil the mark, but one source file does, and so do lost
  // events.
  const struct {
    const char* name;
    DirChanges event;
    bool drafts_only;
  } cases[] = {
      {"the draft", DirChanges{{{".norle/drafts/tester/main.json", false}}, false}, true},
      {"the draft and an ignored file",
       DirChanges{{{"a.log", false}, {".norle/drafts/tester/main.json", false}}, false}, true},
      {"the draft and a source",
       DirChanges{{{".norle/drafts/tester/main.json", false}, {"a.rs", false}}, false}, false},
      {"a source", DirChanges{{{"a.rs", false}}, false}, false},
      {"the draft, with events lost", DirChanges{{{".norle/drafts/tester/main.json", false}}, true},
       false},
  };
  for (const auto& c : cases) {
    on_disk_event(ctx, c.event);
    // A zero wait is enough, because on_disk_event sends before it returns.
    const base::Received<WakeUp> woken = queue_->recv_for(std::chrono::milliseconds(0));
    ASSERT_TRUE(woken.value.has_value()) << c.name;
    EXPECT_EQ(woken.value->drafts_only, c.drafts_only) << c.name;
  }
}

}  // namespace
}  // namespace norle::watcher
