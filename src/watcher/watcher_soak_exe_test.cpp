// The built norle-watcher following a server-mode checkout with carried
// drafts on the test server for a while (NORLE_SOAK_SECONDS, 20 by
// default), while a seeded random user (NORLE_SOAK_SEED) edits files and
// the server pushes events to its connections now and then. Afterwards
// every edit is in the draft on the server and in the checkout, no lock is
// left held, the watcher's resident memory has not grown and `.norle`
// verifies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "checkout_checks_test_support.h"
#include "event_test_support.h"
#include "norle/store/objects/drafts.h"
#include "norle/test_server/blob_model.h"
#include "process_memory_test_support.h"
#include "running_watcher_test_support.h"
#include "server_checkout_test_support.h"
#include "soak_edits_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;
namespace ev = protocol::events;
namespace rq = protocol::requests;
using namespace std::chrono_literals;

// Bob's norles in the workstream "feature", which the watcher does not
// follow: real states and changesets, kept on the model only.
class BobsWorkstream {
 public:
  BobsWorkstream(test_server::WorkstreamModel& model, fs::path objects)
      : model_(model), objects_(std::move(objects)) {}

  void start() {
    contents_ = {{"bob.txt", "bob\n"}};
    state_ = engine::state_from_files(contents_, objects_).value();
    model_.add_state(state_.id, state_);
    model_.add_workstream("feature", state_.id);
  }

  protocol::NorleEvent norle() {
    contents_["bob.txt"] += "more\n";
    protocol::NorledChange change;
    change.changeset = protocol::Changeset::create(
        {.change_id = base::Uuid::new_v4(),
         .base_head = state_.id,
         .author = "bob",
         .intent = "more of bob's work",
         .created_at = base::Timestamp::now(),
         .ops = engine::diff_states(state_, contents_, objects_).value()});
    protocol::WorkstreamState after =
        engine::apply_ops(state_, change.changeset.ops, objects_).value();
    model_.add_state(after.id, after);
    change.entry.seq = ++seq_;
    change.entry.workstream = "feature";
    change.entry.changeset = change.changeset.id;
    change.entry.head_before = state_.id;
    change.entry.head_after = after.id;
    change.entry.author = change.entry.actor = "bob";
    change.entry.at = change.changeset.created_at;
    state_ = std::move(after);
    protocol::NorleEvent event{ev::Norled{change.entry}};
    model_.add_change(std::move(change));
    return event;
  }

 private:
  test_server::WorkstreamModel& model_;
  const store::FsStore objects_;
  engine::Contents contents_;
  protocol::WorkstreamState state_;
  std::uint64_t seq_ = 0;
};

class WatcherSoakExeTest : public ServerCheckoutTest {
 protected:
  static constexpr std::string_view kSession = "ada";  // named after the user

  // Starts the test server for a run of `duration`, with "main" at a head
  // of `contents`, written on disk, and Bob's "feature" beside it.
  void serve_for(const engine::Contents& contents, std::chrono::seconds duration) {
    serve(contents, {"carried_drafts"}, [duration](test_server::TestServerOptions& options) {
      // The blobs of new files are uploaded with the draft.
      options.blobs = std::make_shared<test_server::BlobModel>(64 * 1024);
      options.idle_limit = duration + 300s;
      options.hard_limit = 2 * duration + 600s;
    });
    bob_.start();
  }

  // An event of some kind that the model can back, now and then one that
  // makes the watcher ask the server.
  protocol::NorleEvent some_event(std::mt19937& rng) {
    using protocol::SuggestionState;
    switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
      case 0:
        return test_events::message("bob", "Lunch at noon?");
      case 1:
        return {ev::SuggestionCreated{
            test_events::suggestion("bob", "ada", {SuggestionState::Pending{}})}};
      case 2:
        return {ev::SuggestionUpdated{
            test_events::suggestion("ada", "bob", {SuggestionState::Accepted{}})}};
      case 3:
        return {ev::ChangeRequestOpened{test_events::change_request("main")}};
      case 4: {
        protocol::DependencyNotice notice;
        notice.author = "bob";
        notice.symbol = test_events::symbol("src/lib_0.rs", "shared");
        notice.callers = {test_events::symbol("src/lib_1.rs", "caller")};
        return {ev::DependencyNotice{notice}};
      }
      case 5: {
        // Another device's carry note: the watcher asks for the draft,
        // which is its own.
        const std::uint64_t rev = model_->workstream("main")->draft_rev;
        return {ev::DraftCarried{"main", rev, "desktop"}};
      }
      default:
        return bob_.norle();
    }
  }

  BobsWorkstream bob_{*model_, tree_.root() / "bob-objects"};
};

TEST_F(WatcherSoakExeTest, EveryEditEndsInTheDraftAndTheWatcherStaysLean) {
  const std::chrono::seconds duration(setting("NORLE_SOAK_SECONDS", 20));
  const auto seed = static_cast<std::uint32_t>(setting("NORLE_SOAK_SEED", 1));
  RandomEdits user(root(), seed);
  serve_for(user.contents(), duration);
  ASSERT_NE(server_, nullptr);
  tree_.write_checkout_config(R"({"mode": "server", "follow": {"carry_draft": true}})");

  // The address sanitizer's quarantine of freed blocks grows the resident
  // size for its first 256 MB of frees; the watcher's own growth is what
  // the bound below is about. Its other checks stay on.
  auto env = watcher_env("laptop");
  env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
  RunningWatcher watcher(env, root(), tree_.root());
  ASSERT_TRUE(watcher.wait_for_out("🔗 Connected to the Norle server (as ada).\n"))
      << watcher.out() << watcher.err();
  ASSERT_TRUE(server_->wait_for(
      [](const test_server::Recording& r) { return !requests_of<rq::GetDraft>(r).empty(); },
      RunningWatcher::kPatience))
      << watcher.out() << watcher.err();
  const pid_t pid = watcher.pid();
  RssSampler sampler(pid, 1s);

  // The user at work, the server pushing an event now and then.
  std::size_t rounds = 0;
  std::size_t edits = 0;
  std::size_t events = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + duration;
  std::uniform_int_distribution<int> pause_ms(100, 3000);
  while (std::chrono::steady_clock::now() < deadline) {
    edits += user.edit_some();
    ++rounds;
    if (std::uniform_int_distribution<int>(0, 3)(user.rng()) == 0 &&
        server_->send_to_all(test_server::outgoing::Event{some_event(user.rng())}) > 0)
      ++events;
    std::this_thread::sleep_until(std::min(
        deadline,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms(user.rng()))));
    ASSERT_TRUE(resident_kib(pid).has_value()) << "the watcher ended\n"
                                               << watcher.out() << watcher.err();
  }

  // Nothing on disk but the user's edits, and all of them reach the
  // server's draft.
  const engine::Contents expected = user.contents();
  EXPECT_EQ(files_on_disk(root()), expected);
  const bool caught_up = watcher.wait_until([&] { return server_draft() == expected; });
  const auto caught_up_after = std::chrono::steady_clock::now() - deadline;
  EXPECT_TRUE(caught_up) << watcher.out() << watcher.err();

  // The watcher holds no lock between its steps; it is stopped while the
  // test holds them, so that no step is cut off halfway.
  std::optional<CheckoutLocks> locks;
  EXPECT_TRUE(watcher.wait_until([&] {
    return (locks = take_locks_at_once(store::Repo(root()), kSession)).has_value();
  })) << watcher.out()
      << watcher.err();
  const RssSummary rss = RssSummary::of(sampler.stop());
  watcher.stop();
  locks.reset();
  EXPECT_TRUE(take_locks_at_once(store::Repo(root()), kSession).has_value());

  EXPECT_EQ(draft_in_checkout(root(), kSession, "main"), expected);
  const std::string out = watcher.out();
  EXPECT_EQ(out.find("⚠️"), std::string::npos) << out;
  EXPECT_EQ(watcher.err(), "");
  const test_server::Recording recording = server_->recording();
  EXPECT_TRUE(recording.faults.empty()) << recording.faults.front();
  const std::size_t saves = requests_of<rq::SaveDraft>(recording).size();

  const ProbeRun verified = run_probe({"store", "verify", root().string()});
  EXPECT_EQ(verified.exit_code, 0) << verified.out;
  EXPECT_TRUE(verified.out.starts_with("store: ok (")) << verified.out;

  std::cout << "soak: " << duration.count() << " s, seed " << seed << ", " << rounds << " rounds, "
            << edits << " edits, " << events << " events, " << saves << " drafts saved, caught up "
            << std::chrono::duration_cast<std::chrono::milliseconds>(caught_up_after).count()
            << " ms after the last edit\n"
            << "soak: RSS KiB first " << rss.first << ", each quarter's max " << rss.quarter_max[0]
            << " / " << rss.quarter_max[1] << " / " << rss.quarter_max[2] << " / "
            << rss.quarter_max[3] << ", last " << rss.last << " (" << rss.samples << " samples)\n"
            << "soak: " << verified.out;
  ASSERT_GE(rss.samples, 4u);
  EXPECT_LE(rss.quarter_max[3], rss.quarter_max[1] + rss.quarter_max[1] / 10);
}

}  // namespace
}  // namespace norle::watcher
