// The built norle-watcher following a server-mode checkout on the test
// server on 127.0.0.1: carrying an edit saved on disk into the server's
// draft, also one saved before the watcher started, and keeping a
// read-only mirror that runs its command.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "main_loop_test_support.h"
#include "norle/watcher/mirror_state.h"
#include "running_watcher_test_support.h"
#include "server_checkout_test_support.h"

namespace norle::watcher {
namespace {

namespace rq = protocol::requests;
using namespace std::chrono_literals;

class WatcherServerExeTest : public ServerCheckoutTest {
 protected:
  static constexpr std::string_view kEdited = "fn a() { mine(); }\n";
  static constexpr std::string_view kSaved =
      "☁️  Your draft in 'main' is saved for your other devices (revision 1).\n";

  // "a.rs" at the head of "main", followed in server mode with drafts
  // carried; the head.
  protocol::Hash serve_carried_checkout() {
    const protocol::Hash head = serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
    tree_.write_checkout_config(R"({"mode": "server", "follow": {"carry_draft": true}})");
    return head;
  }

  // Whether the carry asked for on the watcher's connection began; it
  // comes after the sync.
  bool connection_carry_began() {
    return server_->wait_for(
        [](const test_server::Recording& r) { return !requests_of<rq::GetDraft>(r).empty(); },
        RunningWatcher::kPatience);
  }

  // All a watcher prints that adds the edit of "a.rs" on its first step
  // after the connection and saves the draft.
  std::string lines_of_the_edit_carried() const {
    return starting_lines(root()) +
           "☁️  Carrying your draft between your devices (this one is 'laptop')\n" +
           std::string(kConnected) + "📝 Added to your draft: a.rs::a\n" + std::string(kSaved);
  }
};

TEST_F(WatcherServerExeTest, AnEditSavedOnDiskEndsInTheServersDraft) {
  const protocol::Hash head = serve_carried_checkout();
  ASSERT_NE(server_, nullptr);
  RunningWatcher watcher(watcher_env("laptop"), root(), tree_.root());
  ASSERT_TRUE(watcher.wait_for_out(std::string(kConnected))) << watcher.out() << watcher.err();
  // The file watch runs from start-up.
  ASSERT_TRUE(connection_carry_began()) << watcher.out() << watcher.err();

  write_text(root() / "a.rs", kEdited);
  ASSERT_TRUE(watcher.wait_for_out(std::string(kSaved))) << watcher.out() << watcher.err();
  watcher.stop();

  EXPECT_EQ(watcher.out(), lines_of_the_edit_carried());
  EXPECT_EQ(watcher.err(), "");

  const std::vector<rq::SaveDraft> saves = requests_of<rq::SaveDraft>(server_->recording());
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].workstream, "main");
  EXPECT_EQ(saves[0].device, "laptop");
  EXPECT_EQ(saves[0].base_head, head);

  // The server's copy of the draft turns the head into the file on disk.
  const std::optional<test_server::ModelWorkstream> main = model_->workstream("main");
  ASSERT_TRUE(main && main->draft);
  EXPECT_EQ(main->draft_rev, 1u);
  EXPECT_EQ(main->draft->device, "laptop");
  EXPECT_EQ(main->draft->base_head, head);
  const store::Repo repo(root());
  const store::FsStore objects(repo.objects_dir());
  const store::SharedState head_state = store::load_state(repo, head).value();
  base::Result<protocol::WorkstreamState> drafted =
      engine::apply_ops(*head_state, main->draft->ops, objects);
  ASSERT_TRUE(drafted.ok()) << drafted.error().to_string();
  base::Result<engine::Contents> contents = engine::state_contents(*drafted, objects);
  ASSERT_TRUE(contents.ok()) << contents.error().to_string();
  EXPECT_EQ(*contents, (engine::Contents{{"a.rs", std::string(kEdited)}}));
}

TEST_F(WatcherServerExeTest, AnEditSavedBeforeAWatcherStartsEndsInTheDraftOnConnection) {
  serve_carried_checkout();
  ASSERT_NE(server_, nullptr);
  {
    RunningWatcher earlier(watcher_env("laptop"), root(), tree_.root());
    ASSERT_TRUE(connection_carry_began()) << earlier.out() << earlier.err();
  }
  // Saved while no watcher runs: the next one's watch has no event of it.
  write_text(root() / "a.rs", kEdited);

  RunningWatcher watcher(watcher_env("laptop"), root(), tree_.root());
  ASSERT_TRUE(watcher.wait_for_out(std::string(kSaved))) << watcher.out() << watcher.err();
  watcher.stop();
  EXPECT_EQ(watcher.out(), lines_of_the_edit_carried());
  EXPECT_EQ(watcher.err(), "");
  EXPECT_EQ(server_draft(), (engine::Contents{{"a.rs", std::string(kEdited)}}));
}

TEST_F(WatcherServerExeTest, AMirrorReportsItsHeadAndRunsItsCommandOnConnection) {
  const protocol::Hash head = serve({{"b.txt", "b\n"}});
  ASSERT_NE(server_, nullptr);
  const std::filesystem::path ran = tree_.root() / "ran.txt";
  // No backslash or double quote in the path: it stands in JSON as it is.
  const std::string command =
      R"(echo "prev=[$NORLE_PREVIOUS_HEAD] head=$NORLE_HEAD n=$NORLE_CHANGED_COUNT" > )" +
      ran.string();
  std::string command_json;
  for (const char c : command) {
    if (c == '"') command_json += '\\';
    command_json += c;
  }
  tree_.write_checkout_config(
      R"({"mode": "server", "follow": {"mirror": {"workstream": "main", "on_change": ")" +
      command_json + R"("}}})");
  RunningWatcher watcher(watcher_env("laptop"), root(), tree_.root());
  const std::string finished = "✅ '" + command + "' finished in ";
  // The run is recorded after its last line is printed.
  ASSERT_TRUE(watcher.wait_until([&] { return load_mirror_state(root()).ran.has_value(); }))
      << watcher.out() << watcher.err();
  watcher.stop();

  const std::string hex = head.to_hex();
  const std::string out = watcher.out();
  const std::string before_finish =
      starting_lines(root()) + "🪞 Mirror of 'main' (read-only); after each change: " + command +
      "\n" + std::string(kConnected) + "🪞 'main' is at " + hex.substr(0, 12) +
      " (0 file(s) changed)\n"
      "▶️  Running: " +
      command + "\n" + finished;
  EXPECT_TRUE(out.starts_with(before_finish)) << out;
  EXPECT_TRUE(out.ends_with("s\n")) << out;
  EXPECT_EQ(out.find('\n', before_finish.size()), out.size() - 1) << out;
  EXPECT_EQ(watcher.err(), "");

  EXPECT_EQ(read_text(ran), "prev=[] head=" + hex + " n=0\n");
  EXPECT_EQ(read_text(changed_list_path(root())), "");
  const MirrorState state = load_mirror_state(root());
  EXPECT_EQ(state.workstream, "main");
  EXPECT_EQ(state.head, hex);
  ASSERT_TRUE(state.ran.has_value());
  EXPECT_EQ(state.ran->head, hex);
  EXPECT_EQ(state.ran->exit_code, 0);
}

}  // namespace
}  // namespace norle::watcher
