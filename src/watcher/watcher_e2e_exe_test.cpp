// The built norle-watcher end to end against the test server on 127.0.0.1:
// claims renewed and edits followed into the draft through bad input and
// lost connections, a draft carried between two devices and back, and a
// mirror that runs its command when its workstream moves on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "event_test_support.h"
#include "mirror_state.h"
#include "running_watcher_test_support.h"
#include "server_checkout_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;
namespace ev = protocol::events;
namespace out = test_server::outgoing;
namespace rq = protocol::requests;
using test_server::Recording;

constexpr std::string_view kCarryConfig = R"({"mode": "server", "follow": {"carry_draft": true}})";

std::string carrying_banner(const std::string& device) {
  return "☁️  Carrying your draft between your devices (this one is '" + device + "')\n";
}

std::string added_line(const std::string& labels) {
  return "📝 Added to your draft: " + labels + "\n";
}

std::string saved_line(std::uint64_t rev) {
  return "☁️  Your draft in 'main' is saved for your other devices (revision " +
         std::to_string(rev) + ").\n";
}

std::string picked_up_line(const std::string& from, std::uint64_t rev) {
  return "☁️  Picked up your draft in 'main' from " + from + " (revision " +
         std::to_string(rev) + ", 1 change(s)); files on disk show it.\n";
}

std::string disconnected_line(const std::string& reason) {
  return "⚠️  Disconnected from the Norle server (" + reason + "); reconnecting\n";
}

// The one connection left open, once the follow steps have closed theirs:
// the watcher's own, which hears the server's events.
std::optional<std::size_t> lasting_connection(const Recording& r) {
  std::optional<std::size_t> open;
  for (std::size_t i = 0; i < r.connections.size(); ++i) {
    if (r.connections[i].ended || !r.connections[i].accepted) continue;
    if (open) return std::nullopt;
    open = i;
  }
  return open;
}

// The connections that asked for the carried draft.
std::set<std::size_t> draft_askers(const Recording& r) {
  std::set<std::size_t> askers;
  for (const test_server::ReceivedRequest& received : r.requests) {
    if (std::holds_alternative<rq::GetDraft>(received.request.v)) {
      askers.insert(received.connection);
    }
  }
  return askers;
}

// How many times the carried draft was asked for.
std::size_t draft_asks(const Recording& r) {
  return static_cast<std::size_t>(
      std::ranges::count_if(r.requests, [](const test_server::ReceivedRequest& received) {
        return std::holds_alternative<rq::GetDraft>(received.request.v);
      }));
}

// `text` with its `later` line moved before its `earlier` line when the
// two stand the other way round, next to each other.
std::string in_order(std::string text, const std::string& earlier, const std::string& later) {
  const std::size_t at = text.find(later + earlier);
  if (at != std::string::npos) text.replace(at, later.size() + earlier.size(), earlier + later);
  return text;
}

// `text` without the durations of the mirror's finished lines.
std::string timeless(std::string text) {
  static constexpr std::string_view kFinished = "' finished in ";
  const auto digit = [&](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  for (std::size_t at = text.find(kFinished); at != std::string::npos;
       at = text.find(kFinished, at + 1)) {
    std::size_t end = at + kFinished.size();
    if (!digit(end)) continue;
    while (digit(end)) ++end;
    if (text.compare(end, 1, ".") != 0 || !digit(end + 1) || text.compare(end + 2, 2, "s\n") != 0)
      continue;
    text.replace(at, end + 4 - at, "' finished\n");
  }
  return text;
}

// A folder for a watcher's output, outside every checkout it could watch.
fs::path scratch(const TempTree& tree, const std::string& name) {
  const fs::path folder = tree.root() / ("out-" + name);
  fs::create_directories(folder);
  return folder;
}

using WatcherE2eExeTest = ServerCheckoutTest;

TEST_F(WatcherE2eExeTest, RenewsClaimsAndFollowsEditsThroughBadInputAndLostConnections) {
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
  ASSERT_NE(server_, nullptr);
  // Ada holds two claims, taken in another session.
  ASSERT_TRUE(model_
                  ->answer(protocol::NorleRequest{rq::Claim{.workstream = "main",
                                                            .targets = {"a.rs::a", "a.rs"},
                                                            .feature = "f",
                                                            .lease_secs = 300,
                                                            .ephemeral = false,
                                                            .partial = false}})
                  .has_value());
  tree_.write_checkout_config(kCarryConfig);
  RunningWatcher watcher(watcher_env("laptop"), root(), scratch(tree_, "laptop"));
  const std::string connected(kConnected);
  // The renewal is due at once; it and the connection come in either order.
  const std::string renewed = "🔒 Renewed 2 claim(s) for 300s\n";
  ASSERT_TRUE(watcher.wait_for_out(renewed)) << watcher.out() << watcher.err();
  ASSERT_TRUE(watcher.wait_for_out(connected)) << watcher.out() << watcher.err();
  ASSERT_TRUE(server_->wait_for([](const Recording& r) { return !draft_askers(r).empty(); },
                                RunningWatcher::kPatience))
      << watcher.out() << watcher.err();
  EXPECT_EQ(model_->leases(),
            (std::map<std::string, std::uint64_t>{{"a.rs", 300}, {"a.rs::a", 300}}));

  write_text(root() / "a.rs", "fn a() { 1; }\n");
  ASSERT_TRUE(watcher.wait_for_out(saved_line(1))) << watcher.out() << watcher.err();

  // What the watcher's own connection is sent next.
  const auto send_to_watcher = [&](test_server::Outgoing message) {
    std::optional<std::size_t> lasting;
    return server_->wait_for(
               [&](const Recording& r) { return (lasting = lasting_connection(r)).has_value(); },
               RunningWatcher::kPatience) &&
           server_->send_on(*lasting, std::move(message));
  };

  // A text that is no JSON is dropped: the session goes on and shows the
  // next event.
  ASSERT_TRUE(send_to_watcher(out::RawText{"{not json"}));
  ASSERT_TRUE(send_to_watcher(out::Event{test_events::message("bob", "ship it")}));
  const std::string message =
      "✉️  Message 0a1b2c3d from bob: ship it ('norle msg show 0a1b2c3d')\n";
  ASSERT_TRUE(watcher.wait_for_out(message)) << watcher.out() << watcher.err();
  EXPECT_EQ(occurrences(watcher.out(), connected), 1u);

  // A binary frame of no known kind ends the session; the watcher connects
  // again.
  ASSERT_TRUE(send_to_watcher(out::RawBinary{"garbage"}));
  ASSERT_TRUE(watcher.wait_for_err(disconnected_line("not a norle part frame")))
      << watcher.out() << watcher.err();
  ASSERT_TRUE(watcher.wait_for_out(connected, 2)) << watcher.out() << watcher.err();

  // So does a connection the server drops, after a pause.
  ASSERT_TRUE(send_to_watcher(out::Drop{}));
  const auto dropped_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(watcher.wait_for_out(connected, 3)) << watcher.out() << watcher.err();
  EXPECT_GE(std::chrono::steady_clock::now() - dropped_at, std::chrono::milliseconds(1900));

  // The watcher goes on following edits.
  write_text(root() / "a.rs", "fn a() { 2; }\n");
  ASSERT_TRUE(watcher.wait_for_out(saved_line(2))) << watcher.out() << watcher.err();
  watcher.stop();

  EXPECT_EQ(in_order(watcher.out(), connected, renewed),
            starting_lines(root()) + carrying_banner("laptop") + connected + renewed +
                added_line("a.rs::a") + saved_line(1) + message + connected + connected +
                added_line("a.rs::a") + saved_line(2));
  EXPECT_EQ(watcher.err(), disconnected_line("not a norle part frame") +
                               disconnected_line("closed by the server"));

  const std::optional<test_server::ModelWorkstream> main = model_->workstream("main");
  ASSERT_TRUE(main && main->draft);
  EXPECT_EQ(main->draft_rev, 2u);
  EXPECT_EQ(server_->recording().faults, std::vector<std::string>());
}

TEST_F(WatcherE2eExeTest, ADraftSavedOnOneDeviceIsPickedUpOnTheOtherAndBack) {
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
  ASSERT_NE(server_, nullptr);
  tree_.write_checkout_config(kCarryConfig);
  const fs::path desk_root = another_checkout("desk", kCarryConfig);
  RunningWatcher laptop(watcher_env("laptop"), root(), scratch(tree_, "laptop"));
  RunningWatcher desk(watcher_env("desk"), desk_root, scratch(tree_, "desk"));
  const std::string connected(kConnected);
  ASSERT_TRUE(laptop.wait_for_out(connected)) << laptop.out() << laptop.err();
  ASSERT_TRUE(desk.wait_for_out(connected)) << desk.out() << desk.err();
  // Each has carried its empty draft once.
  ASSERT_TRUE(server_->wait_for([](const Recording& r) { return draft_askers(r).size() == 2; },
                                RunningWatcher::kPatience));

  // Line ends, tabs and letters beyond ASCII, and no line end at the end.
  const std::string laptop_text = "fn a() {\r\n\tlet s = \"é ✓\";  \r\n}";
  write_text(root() / "a.rs", laptop_text);
  ASSERT_TRUE(laptop.wait_for_out(saved_line(1))) << laptop.out() << laptop.err();
  // The server tells every device of the user, the one that saved too (and
  // a follow step's connection still open, if any).
  EXPECT_GE(server_->send_to_all(out::Event{{ev::DraftCarried{"main", 1, "laptop"}}}), 2u);
  ASSERT_TRUE(desk.wait_for_out(picked_up_line("laptop", 1))) << desk.out() << desk.err();
  EXPECT_EQ(read_text(desk_root / "a.rs"), laptop_text);

  const std::string desk_text = "fn a() {\r\n\tlet s = \"é ✓\";  \r\n\tdesk();\r\n}";
  write_text(desk_root / "a.rs", desk_text);
  ASSERT_TRUE(desk.wait_for_out(saved_line(2))) << desk.out() << desk.err();
  EXPECT_GE(server_->send_to_all(out::Event{{ev::DraftCarried{"main", 2, "desk"}}}), 2u);
  ASSERT_TRUE(laptop.wait_for_out(picked_up_line("desk", 2))) << laptop.out() << laptop.err();
  EXPECT_EQ(read_text(root() / "a.rs"), desk_text);
  laptop.stop();
  desk.stop();

  EXPECT_EQ(laptop.out(), starting_lines(root()) + carrying_banner("laptop") + connected +
                              added_line("a.rs::a") + saved_line(1) + picked_up_line("desk", 2));
  EXPECT_EQ(laptop.err(), "");
  EXPECT_EQ(desk.out(), starting_lines(desk_root) + carrying_banner("desk") + connected +
                            picked_up_line("laptop", 1) + added_line("a.rs::a") + saved_line(2));
  EXPECT_EQ(desk.err(), "");
  const std::optional<test_server::ModelWorkstream> main = model_->workstream("main");
  ASSERT_TRUE(main && main->draft);
  EXPECT_EQ(main->draft_rev, 2u);
  EXPECT_EQ(main->draft->device, "desk");
  EXPECT_EQ(server_->recording().faults, std::vector<std::string>());
}

// A checkout started in an empty folder gets the head's files and drafts
// none of them away: the user's other device keeps every file, and only the
// user's own edit is drafted and carried.
TEST_F(WatcherE2eExeTest, AFreshCheckoutDraftsNothingUntilTheUserEdits) {
  engine::Contents head;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i);
    head.emplace((i % 3 == 0 ? "src/" : "") + name + ".rs", "fn " + name + "() {}\n");
  }
  serve(head, {"carried_drafts"});
  ASSERT_NE(server_, nullptr);
  // Nothing of the head on this device's disk.
  for (const auto& [path, bytes] : head) fs::remove(root() / path);
  fs::remove(root() / "src");
  tree_.write_checkout_config(kCarryConfig);
  const fs::path desk_root = another_checkout("desk", kCarryConfig);
  RunningWatcher laptop(watcher_env("laptop"), root(), scratch(tree_, "laptop"));
  RunningWatcher desk(watcher_env("desk"), desk_root, scratch(tree_, "desk"));
  const std::string connected(kConnected);
  std::string updated = "📥 files on disk updated: ";
  for (const auto& [path, bytes] : head)
    updated += path + (path == head.rbegin()->first ? "\n" : ", ");
  ASSERT_TRUE(laptop.wait_for_out(connected)) << laptop.out() << laptop.err();
  ASSERT_TRUE(laptop.wait_for_out(updated)) << laptop.out() << laptop.err();
  ASSERT_TRUE(desk.wait_for_out(connected)) << desk.out() << desk.err();
  ASSERT_TRUE(server_->wait_for([](const Recording& r) { return draft_askers(r).size() == 2; },
                                RunningWatcher::kPatience));
  // The files the laptop wrote wake its disk watch: that step, which carries
  // the draft once more, drafts nothing either.
  ASSERT_TRUE(server_->wait_for([](const Recording& r) { return draft_asks(r) >= 3; },
                                RunningWatcher::kPatience));
  EXPECT_FALSE(model_->workstream("main")->draft.has_value());
  for (const auto& [path, bytes] : head) {
    EXPECT_EQ(read_text(root() / path), bytes) << path;
    EXPECT_EQ(read_text(desk_root / path), bytes) << path;
  }

  write_text(root() / "f1.rs", "fn f1() { 1; }\n");
  ASSERT_TRUE(laptop.wait_for_out(saved_line(1))) << laptop.out() << laptop.err();
  EXPECT_GE(server_->send_to_all(out::Event{{ev::DraftCarried{"main", 1, "laptop"}}}), 2u);
  ASSERT_TRUE(desk.wait_for_out(picked_up_line("laptop", 1))) << desk.out() << desk.err();
  laptop.stop();
  desk.stop();

  EXPECT_EQ(laptop.out(), starting_lines(root()) + carrying_banner("laptop") + connected + updated +
                              added_line("f1.rs::f1") + saved_line(1));
  EXPECT_EQ(laptop.err(), "");
  EXPECT_EQ(desk.out(), starting_lines(desk_root) + carrying_banner("desk") + connected +
                            picked_up_line("laptop", 1));
  engine::Contents edited = head;
  edited["f1.rs"] = "fn f1() { 1; }\n";
  for (const auto& [path, bytes] : edited) EXPECT_EQ(read_text(desk_root / path), bytes) << path;
  const std::optional<test_server::ModelWorkstream> main = model_->workstream("main");
  ASSERT_TRUE(main && main->draft);
  ASSERT_EQ(main->draft->ops.size(), 1u);
  EXPECT_EQ(main->draft->ops[0].touched_files(), std::vector<std::string>{"f1.rs"});
}

// With its log inside the checkout the watcher neither wakes itself by
// writing it nor takes it into the draft: only the user's edits are added
// and carried.
TEST_F(WatcherE2eExeTest, TheWatchersOwnLogInTheCheckoutIsNeverAChange) {
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
  ASSERT_NE(server_, nullptr);
  tree_.write_checkout_config(kCarryConfig);
  RunningWatcher watcher(watcher_env("laptop"), root(), scratch(tree_, "laptop"),
                         {"--log", "watcher.log"});
  const std::string connected(kConnected);
  ASSERT_TRUE(watcher.wait_for_out(connected)) << watcher.out() << watcher.err();
  ASSERT_TRUE(server_->wait_for([](const Recording& r) { return !draft_askers(r).empty(); },
                                RunningWatcher::kPatience));
  write_text(root() / "a.rs", "fn a() { 1; }\n");
  ASSERT_TRUE(watcher.wait_for_out(saved_line(1))) << watcher.out() << watcher.err();
  write_text(root() / "a.rs", "fn a() { 2; }\n");
  ASSERT_TRUE(watcher.wait_for_out(saved_line(2))) << watcher.out() << watcher.err();
  watcher.stop();

  const std::string printed = starting_lines(root()) + carrying_banner("laptop") + connected +
                              added_line("a.rs::a") + saved_line(1) + added_line("a.rs::a") +
                              saved_line(2);
  EXPECT_EQ(watcher.out(), printed);
  EXPECT_EQ(watcher.err(), "");
  std::string logged;
  for (const LogRecord& record : log_records(read_text(root() / "watcher.log"))) {
    logged += record.line + "\n";
  }
  EXPECT_EQ(logged, printed);
  const std::optional<test_server::ModelWorkstream> main = model_->workstream("main");
  ASSERT_TRUE(main && main->draft);
  for (const protocol::Operation& op : main->draft->ops) {
    EXPECT_EQ(op.touched_files(), std::vector<std::string>{"a.rs"});
  }
}

// A server's text in an error (here the message of a refused request)
// reaches neither the console nor the log with its control characters.
TEST_F(WatcherE2eExeTest, TextsFromTheServerAreShownAndLoggedWithoutControlCharacters) {
  const std::string hostile = "\x1b]0;pwned\x07\x1b[2Jgone\rback";
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"},
        [&hostile](test_server::TestServerOptions& options) {
          options.fallback = [model = options.fallback,
                              hostile](const test_server::ReceivedRequest& r)
              -> std::optional<std::vector<test_server::Outgoing>> {
            if (!std::holds_alternative<rq::GetDraft>(r.request.v)) return model(r);
            return std::vector{test_server::reply(protocol::NorleResponse{
                protocol::ServerError{protocol::ErrorCode::Internal, hostile, false, {}}})};
          };
        });
  ASSERT_NE(server_, nullptr);
  tree_.write_checkout_config(kCarryConfig);
  const fs::path out = scratch(tree_, "laptop");
  RunningWatcher watcher(watcher_env("laptop"), root(), out, {"--log", (out / "w.log").string()});
  const std::string warning = "⚠️  Your draft was not carried to your other devices: ";
  ASSERT_TRUE(watcher.wait_for_out(warning)) << watcher.out() << watcher.err();
  watcher.stop();

  const std::string shown = "\\x1b]0;pwned\\x07\\x1b[2Jgone\\x0dback";
  const std::string log = read_text(out / "w.log");
  for (const std::string& text : {watcher.out(), watcher.err(), log}) {
    EXPECT_EQ(text.find_first_of("\x1b\x07\r"), std::string::npos) << text;
  }
  EXPECT_NE(watcher.out().find(warning), std::string::npos);
  EXPECT_NE(watcher.out().find(shown), std::string::npos) << watcher.out();
  EXPECT_NE(log.find(shown), std::string::npos) << log;
}

// A draft saved on another device that cannot be taken here is refused
// whole, and this device goes on adding its user's edits.
TEST_F(WatcherE2eExeTest, ACarriedDraftThatCannotBeTakenLeavesTheFollowingGoingOn) {
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
  ASSERT_NE(server_, nullptr);
  tree_.write_checkout_config(kCarryConfig);
  RunningWatcher watcher(watcher_env("laptop"), root(), scratch(tree_, "laptop"));
  ASSERT_TRUE(watcher.wait_for_out(std::string(kConnected))) << watcher.out() << watcher.err();
  ASSERT_TRUE(server_->wait_for([](const Recording& r) { return !draft_askers(r).empty(); },
                                RunningWatcher::kPatience));
  const auto create = [](std::string path) {
    return protocol::Operation{protocol::Operation::FileCreate{std::move(path), "x\n", {}, {}}};
  };
  ASSERT_TRUE(
      model_
          ->answer(protocol::NorleRequest{rq::SaveDraft{"main",
                                                        "desk",
                                                        0,
                                                        true,
                                                        head_,
                                                        {create("b.txt"), create("../escape.txt")},
                                                        json::Value()}})
          .has_value());
  EXPECT_GE(server_->send_to_all(out::Event{{ev::DraftCarried{"main", 1, "desk"}}}), 1u);
  ASSERT_TRUE(
      watcher.wait_for_out("⚠️  Your draft was not carried to your other devices: refused the "
                           "draft of 'main' saved on "
                           "desk (revision 1): refusing path '../escape.txt'"))
      << watcher.out() << watcher.err();

  write_text(root() / "a.rs", "fn a() { 1; }\n");
  ASSERT_TRUE(watcher.wait_for_out(added_line("a.rs::a"))) << watcher.out() << watcher.err();
  ASSERT_TRUE(watcher.wait_for_out("⚠️  Your draft in 'main' also changed on desk at "))
      << watcher.out() << watcher.err();
  watcher.stop();
  EXPECT_EQ(occurrences(watcher.out(), "refused the draft"), 1u) << watcher.out();
  EXPECT_EQ(watcher.err(), "");
  EXPECT_FALSE(fs::exists(root() / "b.txt"));
  EXPECT_FALSE(fs::exists(root().parent_path() / "escape.txt"));
  EXPECT_EQ(model_->workstream("main")->draft->device, "desk");
}

TEST_F(WatcherE2eExeTest, AMirrorRunsItsCommandWhenItsWorkstreamMovesOnTheServer) {
  const protocol::Hash first = serve({{"b.txt", "b\n"}, {"src/a.rs", "fn a() {}\n"}});
  ASSERT_NE(server_, nullptr);
  const std::string command =
      R"(echo "n=$NORLE_CHANGED_COUNT prev=$NORLE_PREVIOUS_HEAD head=$NORLE_HEAD"; )"
      R"(cat "$NORLE_CHANGED_FILES")";
  const fs::path mirror = another_checkout(
      "mirror", R"({"mode": "server", "follow": {"mirror": {"workstream": "main", "on_change": )"
                R"("echo \"n=$NORLE_CHANGED_COUNT prev=$NORLE_PREVIOUS_HEAD head=$NORLE_HEAD\"; )"
                R"(cat \"$NORLE_CHANGED_FILES\""}}})");
  RunningWatcher watcher(watcher_env("server-room"), mirror, scratch(tree_, "mirror"));
  const auto ran_for = [&](const protocol::Hash& head) {
    const MirrorState state = load_mirror_state(mirror);
    return state.ran && state.ran->head == head.to_hex();
  };
  ASSERT_TRUE(watcher.wait_until([&] { return ran_for(first); })) << watcher.out() << watcher.err();

  // Bob's change reaches the server; the mirror hears of it from the event
  // alone and fetches it.
  norle({{"b.txt", "b2\n"}, {"src/a.rs", "fn a() {}\n"}});
  const protocol::NorledEntry entry = model_->workstream("main")->history.back().entry;
  const protocol::Hash second = entry.head_after;
  ASSERT_TRUE(server_->send(out::Event{{ev::Norled{entry}}}));
  ASSERT_TRUE(watcher.wait_until([&] { return ran_for(second); }))
      << watcher.out() << watcher.err();
  watcher.stop();

  const std::string h1 = first.to_hex();
  const std::string h2 = second.to_hex();
  EXPECT_EQ(
      timeless(watcher.out()),
      starting_lines(mirror) + "🪞 Mirror of 'main' (read-only); after each change: " + command +
          "\n" + std::string(kConnected) + "🪞 'main' is at " + h1.substr(0, 12) +
          " (0 file(s) changed)\n▶️  Running: " + command + "\n   │ n=0 prev= head=" + h1 +
          "\n✅ '" + command + "' finished\n🧵 'main' norled " +
          protocol::short_hash(entry.changeset) + " by bob\n🪞 'main' is at " + h2.substr(0, 12) +
          " (1 file(s) changed)\n▶️  Running: " + command + "\n   │ n=1 prev=" + h1 +
          " head=" + h2 + "\n   │ b.txt\n✅ '" + command + "' finished\n");
  EXPECT_EQ(watcher.err(), "");
  EXPECT_EQ(read_text(mirror / "b.txt"), "b2\n");
  EXPECT_EQ(read_text(changed_list_path(mirror)), "b.txt\n");
  const MirrorState state = load_mirror_state(mirror);
  EXPECT_EQ(state.head, h2);
  ASSERT_TRUE(state.ran.has_value());
  EXPECT_EQ(state.ran->exit_code, 0);
  EXPECT_EQ(server_->recording().faults, std::vector<std::string>());
}

}  // namespace
}  // namespace norle::watcher
