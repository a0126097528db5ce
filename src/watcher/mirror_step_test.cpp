// The mirror step in a server-mode checkout against the test server.
#include "norle/watcher/mirror_step.h"

#include <gtest/gtest.h>

#include <string>

#include "norle/watcher/follow_step.h"
#include "norle/watcher/mirror_state.h"
#include "server_checkout_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

// Runs mirror steps with both streams captured, so that a test can take several steps on one
// checkout and compare what each printed. What one step records on disk is what the next starts
// from.
class MirrorStepTest : public ServerCheckoutTest {
 protected:
  // The command prints what it was given and the list of changed files.
  const std::string command_ =
      R"(echo "prev=[$NORLE_PREVIOUS_HEAD] head=$NORLE_HEAD n=$NORLE_CHANGED_COUNT ws=$NORLE_WORKSTREAM"; )"
      R"(cat "$NORLE_CHANGED_FILES")";

  Printed step() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    mirror_step(root(), config::MirrorSettings{"main", command_});
    return Printed{::testing::internal::GetCapturedStdout(),
                   ::testing::internal::GetCapturedStderr()};
  }

  // `out` without the duration of its last line.
  static std::string timeless(const std::string& out) {
    // The last match is used because the closing line comes after whatever the command printed.
    // The fixed words are put back so that the end equals finished(); output without such a line,
    // as after a quiet step, is returned whole.
    const std::size_t in = out.rfind("' finished in ");
    if (in == std::string::npos) return out;
    return out.substr(0, in) + "' finished";
  }

  std::string finished() const { return "✅ '" + command_ + "' finished"; }
};

TEST_F(MirrorStepTest, ReportsOnceRunsTheCommandAndPutsBackHandEdits) {
  // serve() has already written these files to disk, so the first sync finds nothing to write. The
  // report therefore says 0 files and the command sees n=0, yet it still runs, as no earlier head
  // is recorded.
  const protocol::Hash head = serve({{"src/a.rs", "fn a() {}\n"}, {"b.txt", "b\n"}});
  const std::string hex = head.to_hex();

  // First step: nothing recorded yet, so it reports and runs.
  const Printed first = step();
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(timeless(first.out), "🪞 'main' is at " + hex.substr(0, 12) +
                                     " (0 file(s) changed)\n"
                                     "▶️  Running: " +
                                     command_ +
                                     "\n"
                                     "   │ prev=[] head=" +
                                     hex + " n=0 ws=main\n" + finished());
  // The empty list agrees with n=0: the command's cat adds no line between its echo and the
  // closing line.
  EXPECT_EQ(read_text(changed_list_path(root())), "");
  const MirrorState state = load_mirror_state(root());
  EXPECT_EQ(state.workstream, "main");
  EXPECT_EQ(state.head, hex);
  // An assertion that ends the test, since the next line dereferences the optional.
  ASSERT_TRUE(state.ran.has_value());
  EXPECT_EQ(state.ran->exit_code, 0);

  // Same head, nothing changed: nothing printed, written or run.
  const std::string state_text = read_text(mirror_state_path(root()));
  const Printed quiet = step();
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(read_text(mirror_state_path(root())), state_text);

  // A hand edit of a tracked file is put back and reported; a new file is
  // left alone.
  write_text(root() / "src/a.rs", "fn a() { mine(); }\n");
  // This path is not part of the served head, so it is neither put back nor counted: the next step
  // reports one changed file, not two.
  write_text(root() / "mine.txt", "mine\n");
  const Printed edited = step();
  EXPECT_EQ(edited.err, "");
  // The head has not moved, so prev and head are the same hash. The file put back is enough by
  // itself to have the change reported and the command run.
  EXPECT_EQ(timeless(edited.out),
            "🪞 Put back src/a.rs (edited on this machine; a mirror shows 'main' as it is)\n"
            "🪞 'main' is at " +
                hex.substr(0, 12) +
                " (1 file(s) changed)\n"
                "▶️  Running: " +
                command_ +
                "\n"
                "   │ prev=[" +
                hex + "] head=" + hex +
                " n=1 ws=main\n"
                "   │ src/a.rs\n" +
                finished());
  EXPECT_EQ(read_text(root() / "src/a.rs"), "fn a() {}\n");
  EXPECT_EQ(read_text(root() / "mine.txt"), "mine\n");
  EXPECT_EQ(read_text(changed_list_path(root())), "src/a.rs\n");
}

TEST_F(MirrorStepTest, AFailureBeforeTheRunWritesAndRunsNothing) {
  // Without its .norle folder the checkout cannot be opened, so the step fails before it reaches
  // the sync or the command.
  fs::rename(root() / ".norle", tree_.root() / "moved");
  const Printed failed = step();
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(
      failed.err,
      "⚠️  Could not update the mirror of 'main': Not a Norle repository (no .norle/ here). "
      "Run 'norle init' first.\n");
  // The failed step must not create the folder again, for instance by recording a state in it.
  EXPECT_FALSE(fs::exists(root() / ".norle"));
}

TEST_F(MirrorStepTest, InAMirrorTheFollowStepRunsTheMirrorStepOnTheSyncFlag) {
  const protocol::Hash head = serve({{"b.txt", "b\n"}});
  // A mirror without a command: a step that finds a change ends its output with the "is at" line,
  // and no "Running" line follows.
  const auto shared = std::make_shared<WatcherShared>(
      root(), "laptop",
      config::FollowSettings{config::MirrorSettings{"main", std::nullopt}, false});
  const auto run = [&](const FollowFlags& flags) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(follow_step(shared, flags).ok());
    return Printed{::testing::internal::GetCapturedStdout(),
                   ::testing::internal::GetCapturedStderr()};
  };
  // A mirror carries no drafts and adds no edits.
  write_text(root() / "b.txt", "mine\n");
  // The sync flag, the first of the three, is down and the other two are up. The hand edit of
  // b.txt stays on disk for the run below.
  const Printed other = run({false, true, true});
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err, "");
  // With no state recorded, the silence above means that no mirror step ran, not that one ran and
  // found nothing.
  EXPECT_FALSE(fs::exists(mirror_state_path(root())));

  // Now the sync flag alone is up, and the edit left from before is put back. It accounts for the
  // one changed file, since serve() had already written the head's content.
  const Printed synced = run({true, false, false});
  EXPECT_EQ(synced.err, "");
  EXPECT_EQ(synced.out,
            "🪞 Put back b.txt (edited on this machine; a mirror shows 'main' as it is)\n"
            "🪞 'main' is at " +
                head.to_hex().substr(0, 12) + " (1 file(s) changed)\n");
  EXPECT_EQ(read_text(root() / "b.txt"), "b\n");
  // The head is recorded even though there was no command to run.
  EXPECT_EQ(load_mirror_state(root()).head, head.to_hex());
}

}  // namespace
}  // namespace norle::watcher
