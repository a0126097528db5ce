// Putting back hand edits, and settling what a mirror step reports, in a
// real local checkout whose workstream head holds files.
#include "mirror_put_back.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "local_checkout_test_support.h"
#include "mirror_settle.h"
#include "norle/engine/state_build.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

// Call make_head first: it sets the head that put_back and settle work against. Both open the
// workspace anew and release the locks at the end, so a test can call them in turn.
class MirrorPutBackTest : public LocalCheckoutTest {
 protected:
  // Makes `contents` the head of "main" and writes its files on disk.
  void make_head(const engine::Contents& contents) {
    // Cleared first because a failed ASSERT only leaves this helper; the test would otherwise go
    // on with the head of an earlier call.
    head_ = protocol::Hash{};
    const store::Repo repo(root());
    const store::FsStore objects(repo.objects_dir());
    base::Result<protocol::WorkstreamState> state = engine::state_from_files(contents, objects);
    ASSERT_TRUE(state.ok()) << state.error().to_string();
    auto shared = std::make_shared<const protocol::WorkstreamState>(std::move(state).value());
    // The state is stored before the workstream's record names it, so the record does not point to
    // a state that isn't there.
    ASSERT_TRUE(store::store_state(repo, shared).ok());
    protocol::WorkstreamMeta meta = store::find_workstream_meta(repo, "main").value();
    meta.head = shared->id;
    head_ = shared->id;
    ASSERT_TRUE(store::save_workstream_meta(repo, meta).ok());
    // The disk now equals the head, so whatever a test writes afterwards is the edit.
    for (const auto& [path, bytes] : contents) write_text(root() / path, bytes);
  }

  // put_back_edits under both locks; what it printed and the paths it added.
  std::pair<Printed, std::vector<std::string>> put_back() {
    // The entry shows that paths are appended to what the list held; it is taken off again before
    // the result is returned.
    std::vector<std::string> changed{"earlier"};
    base::Result<workspace::Workspace> ws = workspace::Workspace::open(root());
    EXPECT_TRUE(ws.ok()) << ws.error().to_string();
    EXPECT_TRUE(ws->acquire_locks().ok());
    ::testing::internal::CaptureStdout();
    const base::Status status = put_back_edits(*ws, root(), "main", changed);
    Printed printed{::testing::internal::GetCapturedStdout(), ""};
    EXPECT_TRUE(status.ok()) << status.error().to_string();
    ws->release_locks();
    changed.erase(changed.begin());
    return {printed, changed};
  }

  // settle_mirror under both locks, after a sync that reached head_ and
  // changed `synced`.
  std::optional<MirrorChange> settle(std::optional<std::string> previous,
                                     std::vector<std::string> synced = {}) {
    base::Result<workspace::Workspace> ws = workspace::Workspace::open(root());
    EXPECT_TRUE(ws.ok()) << ws.error().to_string();
    EXPECT_TRUE(ws->acquire_locks().ok());
    ::testing::internal::CaptureStdout();
    // `previous` is the head recorded before and head_ the one the sync reached; equal values mean
    // that the head did not move.
    base::Result<std::optional<MirrorChange>> change = settle_mirror(
        *ws, root(), "main", std::move(previous), MirrorSync{head_, std::move(synced)});
    (void)::testing::internal::GetCapturedStdout();
    ws->release_locks();
    EXPECT_TRUE(change.ok()) << change.error().to_string();
    // A failure also gives nullopt, the value for 'nothing to report', so the EXPECT above is what
    // tells them apart.
    return change.ok() ? *std::move(change) : std::nullopt;
  }

  // Set by make_head only once the state is stored; all zero after a failure there.
  protocol::Hash head_;
};

// One file for each way to differ: src/a.rs edited, gone.txt deleted, new.txt unknown to the head,
// and the decision edited but under '.norle'. b.txt stays as it was and must not be listed.
TEST_F(MirrorPutBackTest, FilesOfTheHeadAreWrittenBackAndTheRestIsLeftAlone) {
  const std::string decision = ".norle/decisions/d-1.toml";
  make_head({{"src/a.rs", "fn a() -> u32 {\n    1\n}\n"},
             {"b.txt", "b\n"},
             {"gone.txt", "g\n"},
             {decision, "title = \"one\"\n"}});
  write_text(root() / "src/a.rs", "fn a() -> u32 {\n    2\n}\n");
  fs::remove(root() / "gone.txt");
  write_text(root() / "new.txt", "new\n");
  write_text(root() / decision, "title = \"mine\"\n");

  const auto [printed, changed] = put_back();
  EXPECT_EQ(printed.out,
            "🪞 Put back gone.txt (edited on this machine; a mirror shows 'main' as it is)\n"
            "🪞 Put back src/a.rs (edited on this machine; a mirror shows 'main' as it is)\n");
  EXPECT_EQ(changed, (std::vector<std::string>{"gone.txt", "src/a.rs"}));
  EXPECT_EQ(read_text(root() / "src/a.rs"), "fn a() -> u32 {\n    1\n}\n");
  EXPECT_EQ(read_text(root() / "gone.txt"), "g\n");
  EXPECT_EQ(read_text(root() / "new.txt"), "new\n");
  EXPECT_EQ(read_text(root() / decision), "title = \"mine\"\n");

  // Nothing is left to put back.
  const auto [again, none] = put_back();
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(none.empty());
}

TEST_F(MirrorPutBackTest, AChangeIsReportedWhenTheHeadMovedOrAFileChanged) {
  make_head({{"src/a.rs", "fn a() {}\n"}, {"b.txt", "b\n"}});
  // Passed as the previous head, this leaves changed files as the only possible reason for a
  // report.
  const std::string head = head_.to_hex();

  // Same head, nothing on disk changed: nothing to report.
  EXPECT_EQ(settle(head), std::nullopt);

  // No head recorded yet (a new, lost or broken state file).
  const std::optional<MirrorChange> first = settle(std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->head, head);
  EXPECT_EQ(first->previous_head, std::nullopt);
  EXPECT_TRUE(first->changed.empty());

  // Another head recorded.
  const std::string other(64, 'c');
  // Hex text of a hash's length that differs from the head, so the head counts as moved and a
  // report is due without any changed file.
  const std::optional<MirrorChange> moved = settle(other);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->previous_head, other);

  // A file both written by the sync and put back is listed once, sorted.
  write_text(root() / "src/a.rs", "fn a() { edited(); }\n");
  // The sync names src/a.rs and b.txt, and putting back adds src/a.rs again. The result holds each
  // once, b.txt first, although the sync gave them the other way round.
  const std::optional<MirrorChange> edited = settle(head, {"src/a.rs", "b.txt"});
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->changed, (std::vector<std::string>{"b.txt", "src/a.rs"}));
  EXPECT_EQ(read_text(root() / "src/a.rs"), "fn a() {}\n");
}

// A part has to match as a whole: '.norleignore' and 'a.norle' contain the name but are ordinary
// parts. It may stand anywhere, also last, as in 'sub/.norle'.
TEST(InsideNorleFolderTest, AnyPartInAnyLetterCase) {
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {".norle/decisions/d.toml", true},
      {".NORLE/config.json", true},
      {"sub/.Norle/x", true},
      {"sub/.norle", true},
      {".norleignore", false},
      {"a.norle/x", false},
      {"src/norle.rs", false},
      {".norl/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inside_norle_folder(c.path), c.inside) << c.path;
}

}  // namespace
}  // namespace norle::watcher
