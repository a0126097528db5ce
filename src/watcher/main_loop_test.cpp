// The main loop over the real connection task and the test server on
// 127.0.0.1, in this process.
#include "main_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_notices.h"
#include "event_test_support.h"
#include "main_loop_test_support.h"
#include "norle/config/run_context.h"
#include "norle/store/checkout/session_file.h"
#include "task_thread.h"
#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

using namespace std::chrono_literals;
using namespace test_events;
namespace rq = protocol::requests;
namespace rs = protocol::responses;

// Long enough for anything here on a loaded machine; waited out only when
// a test fails.
constexpr auto kPatience = 60s;

// The loop's waits here: the watcher's are longer, and what a test shows
// does not depend on their length.
constexpr LoopWaits kTestWaits{.reconnect_pause = 500ms};

// What run_loop leaves for a test to check. All of it is collected after the loop's thread has
// ended, so nothing in it changes any more.
struct LoopRun {
  std::string out;
  std::string err;
  // In order: a sync, a look at the disk, a carry.
  FollowFlags flags;  // raised while the loop ran
  test_server::Recording recording;
};

// Runs the real loop on a second thread while the test thread watches the server's recording. The
// loop has no stop call: it ends only when the StatusGate closes its event queue, so each test has
// to arrange that, by a count of items or from `meanwhile`.
class MainLoopTest : public ::testing::Test {
 protected:
  MainLoopTest() : tree_(config::RtEnv{{"NORLE_REPO_ID", "repo-1"}}) {}

  // Tests that don't call this or write a config themselves run outside server mode, where a
  // connection asks for nothing.
  void server_mode() { tree_.write_checkout_config(R"({"mode": "server"})"); }

  // The device name matters to the carry test: a draft carried from 'laptop' counts as this
  // device's own. The settings are given as {mirror, carry_draft}.
  SharedPtr shared(config::FollowSettings settings = {}) {
    return std::make_shared<WatcherShared>(tree_.checkout(), "laptop", std::move(settings));
  }

  // Runs run_main_loop against a test server that answers `answers` and
  // pushes `pushed` after each handshake. The event queue closes once the
  // items the test counts have passed: with `count_connected` false
  // Connected items are kept back and `items` counts the rest. `meanwhile`
  // runs on this thread while the loop runs; it may close the queue
  // itself through the gate.
  LoopRun run_loop(const SharedPtr& shared, LoopAnswers answers,
                   std::vector<test_server::Outgoing> pushed, bool count_connected,
                   std::optional<std::size_t> items,
                   const std::function<void(test_server::TestServer&, StatusGate&)>& meanwhile = {},
                   const LoopWaits& waits = kTestWaits) {
    test_server::TestServerOptions options;
    options.script.after_handshake = std::move(pushed);
    options.fallback = answer_loop_requests(std::move(answers));
    // Both limits are longer than kPatience, so a single wait of the test runs out before either
    // of them.
    options.idle_limit = 120s;
    options.hard_limit = 300s;
    auto started = test_server::TestServer::start(std::move(options));
    EXPECT_TRUE(started.ok()) << started.error().to_string();
    std::unique_ptr<test_server::TestServer> server = std::move(started).value();

    std::promise<std::shared_ptr<StatusGate>> gate_made;
    server::ServerSettings settings{"http://127.0.0.1:" + std::to_string(server->port()),
                                    "http://127.0.0.1:1", "tok", tree_.checkout()};
    // The gated task runs in place of the connection's usual body. It makes the gate itself, so
    // the gate has to be handed out through the promise, and get() below blocks until that has
    // happened.
    auto connection = server::ServerConnection::start(
        std::move(settings), true, gated_task(count_connected, [&](std::shared_ptr<StatusGate> g) {
          gate_made.set_value(g);
        }));
    EXPECT_TRUE(connection.ok());
    const std::shared_ptr<StatusGate> gate = gate_made.get_future().get();
    // Without a count the queue stays open until `meanwhile` closes it; a test that gives neither
    // would wait out kPatience and fail.
    if (items) gate->close_after(*items);

    LoopRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // A thread cannot be joined with a time limit. The promise is kept as soon as run_main_loop
    // returns, which lets this thread wait for the end with one.
    std::promise<void> ended;
    std::thread loop = start_task_thread([&] {
      run_main_loop(*connection, shared, waits);
      ended.set_value();
    });
    // Runs here, on the test's thread, before the wait for the end, so its own waits do not use up
    // the loop's kPatience.
    if (meanwhile) meanwhile(*server, *gate);
    if (ended.get_future().wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the loop did not end";
      // A count of 0 is reached whatever has passed, so the queue closes at once. The loop can
      // then return, and the join below does not hang on a test that has already failed.
      gate->close_after(0);
    }
    // The join comes before the output and the flags are read: until then the loop could still
    // print or raise a flag.
    loop.join();
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    run.flags = shared->take_flags();
    run.recording = server->recording();
    return run;
  }

  // Waits until the server saw `done`; fails the test when it never does.
  static void wait_until_seen(test_server::TestServer& server,
                              const std::function<bool(const test_server::Recording&)>& done) {
    // An EXPECT, so after a failure the caller goes on and still closes the gate, where it does
    // so, and the loop can end.
    EXPECT_TRUE(server.wait_for(done, kPatience)) << "the server never saw it";
  }

  // True from the moment the request reached the server; the loop may not have printed the reply
  // yet.
  static bool saw_renewal(const test_server::Recording& r) {
    return !requests_of<rq::RenewLeases>(r).empty();
  }

  // Lives as long as one test. Runs within a test share its config and session, so a test with
  // several cases sets what it varies before each run.
  test_support::Sandbox tree_;
};

TEST_F(MainLoopTest, ConnectsAsTheUserAndRenewsTheLeasesAtOnce) {
  server_mode();
  LoopAnswers answers;
  answers.renewal = {rs::Renewed{2, 30}};
  // No count at the start: closing after the Connected item alone could end the loop before its
  // first renewal, as the order of the two is chosen at random.
  LoopRun run = run_loop(shared({std::nullopt, true}), answers, {}, true, std::nullopt,
                         [](test_server::TestServer& server, StatusGate& gate) {
                           // Once the server has seen the renewal, the loop is inside it and
                           // finishes it, line included, before it looks at the queue again.
                           // Closing after one item then still lets Connected through if it has
                           // not passed yet.
                           wait_until_seen(server, saw_renewal);
                           gate.close_after(1);
                         });
  // The connected line and the renewal come in either order.
  EXPECT_TRUE(
      run.out == "🔗 Connected to the Norle server (as ada).\n🔒 Renewed 2 claim(s) for 30s\n" ||
      run.out == "🔒 Renewed 2 claim(s) for 30s\n🔗 Connected to the Norle server (as ada).\n")
      << run.out;
  EXPECT_EQ(run.err, "");
  // In server mode a connection asks for a sync, and a look at the disk
  // and a carry when drafts are carried.
  EXPECT_EQ(run.flags, (FollowFlags{true, true, true}));
  const std::vector<rq::RenewLeases> renewals = requests_of<rq::RenewLeases>(run.recording);
  ASSERT_EQ(renewals.size(), 1u);
  // The request names no lease length; the 30 seconds in the printed line come from the reply.
  EXPECT_EQ(renewals[0].lease_secs, std::nullopt);
  EXPECT_EQ(requests_of<rq::Whoami>(run.recording).size(), 1u);
}

// Drafts are carried here, yet no flag is raised: outside server mode a connection only prints its
// line. The empty name in the Whoami reply is printed as it is, giving '(as )'.
TEST_F(MainLoopTest, InLocalModeAConnectionAsksForNothingAndAFailedLookupLeavesTheNameEmpty) {
  LoopAnswers answers;
  answers.user = "";
  // The queue closes right after Connected, so a renewal may or may not have run. The output is
  // the same either way, since the default reply renews 0 claims and prints nothing.
  LoopRun run = run_loop(shared({std::nullopt, true}), answers, {}, true, 1);
  EXPECT_EQ(run.out, "🔗 Connected to the Norle server (as ).\n");
  EXPECT_EQ(run.flags, FollowFlags{});
}

TEST_F(MainLoopTest, AFailedRenewalIsReportedAndRetriedAfterTheSameInterval) {
  LoopAnswers answers;
  // An error reply sets no interval, so the loop keeps to `waits.first_renewal_interval`. It is
  // cut to 100 ms below, so that the second attempt comes soon.
  answers.renewal = error_reply("claims are resting");
  LoopWaits waits = kTestWaits;
  waits.first_renewal_interval = 100ms;
  LoopRun run = run_loop(
      shared(), answers, {}, false, std::nullopt,
      [](test_server::TestServer& server, StatusGate& gate) {
        // Two requests are needed to show a retry; the first alone would also come from a loop
        // that gives up after a failure.
        wait_until_seen(server, [](const test_server::Recording& r) {
          return requests_of<rq::RenewLeases>(r).size() >= 2;
        });
        gate.close_after(0);
      },
      waits);
  EXPECT_EQ(run.out, "");
  // One line for each failed renewal, each renewal after the one before.
  const std::string failed =
      "⚠️  Lease renewal failed (the Norle server refused: claims are resting); retrying\n";
  // More than two renewals may have run before the queue closed, so the expected text is built
  // from the number the server recorded. Three requests must give exactly three lines.
  const std::size_t renewals = requests_of<rq::RenewLeases>(run.recording).size();
  ASSERT_GE(renewals, 2u);
  std::string expected;
  for (std::size_t i = 0; i < renewals; ++i) expected += failed;
  EXPECT_EQ(run.err, expected);
}

// Three items pass: Connected, Disconnected, Connected. The queue closes after the third, so the
// loop ends by itself once it has handled the second connection, and `meanwhile` only measures the
// time between the two.
TEST_F(MainLoopTest, ADisconnectionIsReportedAndReconnectedOnceAfterThePause) {
  LoopAnswers answers;
  // The close follows the reply to the renewal, so that renewal succeeds and stderr holds the
  // disconnection alone.
  answers.close_after_first_renewal = true;
  std::chrono::steady_clock::duration pause{};
  LoopRun run =
      run_loop(shared(), answers, {}, true, 3, [&](test_server::TestServer& server, StatusGate&) {
        // The check can run before any connection is recorded, hence the test for an empty list
        // before the first one is read.
        wait_until_seen(server, [](const test_server::Recording& r) {
          return !r.connections.empty() && r.connections[0].ended;
        });
        const auto dropped = std::chrono::steady_clock::now();
        wait_until_seen(server, [](const test_server::Recording& r) {
          return r.connections.size() >= 2 && r.connections[1].accepted;
        });
        pause = std::chrono::steady_clock::now() - dropped;
      });
  // The server marks the end a moment after the client may have seen it.
  EXPECT_GE(pause, kTestWaits.reconnect_pause - 200ms);
  EXPECT_EQ(run.out,
            "🔗 Connected to the Norle server (as ada).\n"
            "🔗 Connected to the Norle server (as ada).\n");
  EXPECT_EQ(run.err,
            "⚠️  Disconnected from the Norle server (closed by the server); reconnecting\n");
  // Two connections in all: the first, and one reconnection for the one disconnection.
  EXPECT_EQ(run.recording.connections.size(), 2u);
  // The first reply set a new interval, which has not run out by the end, and reconnecting does
  // not bring a renewal forward.
  EXPECT_EQ(requests_of<rq::RenewLeases>(run.recording).size(), 1u);
}

// The server's record of 'main', the workstream the user is on. An empty `parent` makes it one
// without a parent.
protocol::WorkstreamInfo workstream(std::optional<std::string> parent,
                                    protocol::InheritMode inherit) {
  protocol::WorkstreamInfo info;
  info.slug = "main";
  info.parent = std::move(parent);
  info.settings.inherit = inherit;
  info.created_by = "ada";
  return info;
}

// A norled event in each setting, as the loop turns it into lines and
// requests. The user is on 'main' (no session chose another).
TEST_F(MainLoopTest, NorledEventsByModeInheritSettingAndWorkstream) {
  using protocol::InheritMode;
  using protocol::NorleKind;
  // Shared by the lines about the user's own workstream. The parent's line is built apart, as it
  // names no user.
  const std::string by_bob = " norled " + protocol::short_hash(hash("changeset")) + " by bob\n";
  const std::string here = "🧵 'main'" + by_bob;
  const std::string hint = std::string(kInheritManualHint) + "\n";
  const std::string parent_line = "🧵 parent 'trunk' norled " +
                                  protocol::short_hash(hash("changeset")) +
                                  " (inherit = manual: 'norle refresh' to receive it)\n";
  const config::MirrorSettings mirror{"main", std::nullopt};
  // `info` is the answer to GetWorkstream, with none meaning an error reply; `sync` is the one
  // flag an event here may raise. Under a manual setting the cases expect a sync for a stitch or
  // in a mirror, and the hint without a sync for a promotion. An event of the parent gives a line
  // only when the setting is manual, and never a sync.
  const struct {
    const char* name;
    bool server;
    std::optional<protocol::WorkstreamInfo> info;
    protocol::NorleEvent event;
    std::optional<config::MirrorSettings> mirror;
    std::string out;
    bool sync;
  } cases[] = {
      {"local mode: the line only",
       false,
       workstream({}, InheritMode::Manual),
       norled("main", NorleKind::Inherit),
       {},
       here,
       false},
      {"auto: a sync",
       true,
       workstream({}, InheritMode::Auto),
       norled("main", NorleKind::Inherit),
       {},
       here,
       true},
      {"manual, a stitch: a sync",
       true,
       workstream({}, InheritMode::Manual),
       norled("main", NorleKind::Stitch),
       {},
       here,
       true},
      {"manual, another kind: the hint",
       true,
       workstream({}, InheritMode::Manual),
       norled("main", NorleKind::Promotion),
       {},
       here + hint,
       false},
      {"manual with a mirror: a sync", true, workstream({}, InheritMode::Manual),
       norled("main", NorleKind::Inherit), mirror, here, true},
      {"workstream unknown to the server: a sync",
       true,
       std::nullopt,
       norled("main", NorleKind::Inherit),
       {},
       here,
       true},
      {"the parent, manual",
       true,
       workstream("trunk", InheritMode::Manual),
       norled("trunk", NorleKind::Stitch),
       {},
       parent_line,
       false},
      {"the parent, auto",
       true,
       workstream("trunk", InheritMode::Auto),
       norled("trunk", NorleKind::Stitch),
       {},
       "",
       false},
      {"not the parent",
       true,
       workstream("trunk", InheritMode::Manual),
       norled("docs", NorleKind::Stitch),
       {},
       "",
       false},
      {"another workstream in local mode",
       false,
       workstream("trunk", InheritMode::Manual),
       norled("trunk", NorleKind::Stitch),
       {},
       "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree_.write_checkout_config(c.server ? R"({"mode": "server"})" : "{}");
    LoopAnswers answers;
    answers.workstream = c.info;
    // Connected is kept back because in server mode it asks for a sync itself, which would hide
    // whether the event did. The single item counted is the event.
    LoopRun run = run_loop(shared({c.mirror, false}), answers,
                           {test_server::outgoing::Event{c.event}}, false, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.flags, (FollowFlags{c.sync, false, false}));
    // The loop asks about the user's own workstream even when the event names 'trunk' or 'docs',
    // since only that record tells which parent and inherit setting apply. In local mode it does
    // not ask at all.
    const std::vector<rq::GetWorkstream> asked = requests_of<rq::GetWorkstream>(run.recording);
    if (c.server) {
      // An ASSERT, because the next line reads the first element.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].workstream, "main");
    } else {
      EXPECT_TRUE(asked.empty());
    }
  }
}

TEST_F(MainLoopTest, TheCurrentWorkstreamIsTheSessionsReadAgainForEachEvent) {
  store::ActiveSession session;
  session.workstream_slug = "feature";
  ASSERT_TRUE(store::save_active_session({tree_.checkout(), std::nullopt}, session).ok());
  EXPECT_EQ(current_workstream_of(tree_.checkout()), "feature");
  // Both events pass and are counted, but only the one for 'feature' may print. A loop that took
  // 'main' for granted would show the other.
  LoopRun run =
      run_loop(shared(), LoopAnswers{},
               {test_server::outgoing::Event{norled("main", protocol::NorleKind::Stitch)},
                test_server::outgoing::Event{norled("feature", protocol::NorleKind::Stitch)}},
               false, 2);
  EXPECT_EQ(run.out,
            "🧵 'feature' norled " + protocol::short_hash(hash("changeset")) + " by bob\n");
}

// A config without a mode and one whose mode is 'mirror' both count as not working with the
// server; only 'server' itself does.
TEST_F(MainLoopTest, OnlyAReadableServerModeCountsAsServerMode) {
  const struct {
    std::string config;
    bool server;
  } cases[] = {{"{}", false},
               {R"({"mode": "local"})", false},
               {R"({"mode": "server"})", true},
               {R"({"mode": "mirror"})", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    tree_.write_checkout_config(c.config);
    EXPECT_EQ(checkout_in_server_mode(tree_.checkout()), c.server);
  }
}

TEST_F(MainLoopTest, ASessionWithoutAWorkstreamIsOnMain) {
  // No session has been saved yet. The second check below reaches 'main' another way: a session
  // exists but names no workstream.
  EXPECT_EQ(current_workstream_of(tree_.checkout()), "main");
  store::ActiveSession session;
  ASSERT_TRUE(store::save_active_session({tree_.checkout(), std::nullopt}, session).ok());
  EXPECT_EQ(current_workstream_of(tree_.checkout()), "main");
}

// The last three cases each change one thing from the first: the device, the workstream or the
// setting. Any one of them is enough to stop the carry.
TEST_F(MainLoopTest, ACarriedDraftFromAnotherDeviceAsksForACarry) {
  const struct {
    const char* name;
    protocol::NorleEvent event;
    bool carry_draft;
    bool carry;
  } cases[] = {
      {"another device", draft_carried("main", "desktop"), true, true},
      {"this device", draft_carried("main", "laptop"), true, false},
      {"another workstream", draft_carried("docs", "desktop"), true, false},
      {"drafts not carried", draft_carried("main", "desktop"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The checkout is not in server mode here, so unlike a connection, a carried draft asks for a
    // carry without it.
    LoopRun run = run_loop(shared({std::nullopt, c.carry_draft}), LoopAnswers{},
                           {test_server::outgoing::Event{c.event}}, false, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.flags, (FollowFlags{false, false, c.carry}));
  }
}

// The other events go by the user's name that the server gave.
TEST_F(MainLoopTest, MessagesOfOthersAreShownAndTheUsersOwnAreNot) {
  // Both messages count as items although only one prints. The user is 'ada' by the server's
  // Whoami reply, so her own message is dropped. The escape byte in the other is expected as the
  // four characters \x1b, so it cannot clear the reader's terminal.
  LoopRun run = run_loop(shared(), LoopAnswers{},
                         {test_server::outgoing::Event{message("ada", "mine")},
                          test_server::outgoing::Event{message("bob", "\x1b[2Jtheirs")}},
                         false, 2);
  EXPECT_EQ(run.out,
            "✉️  Message 0a1b2c3d from bob: \\x1b[2Jtheirs ('norle msg show 0a1b2c3d')\n");
}

}  // namespace
}  // namespace norle::watcher
