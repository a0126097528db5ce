// The built norle-watcher following the test server on 127.0.0.1, as a
// child process that runs until the test ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "event_test_support.h"
#include "main_loop_test_support.h"
#include "running_watcher_test_support.h"
#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

using namespace std::chrono_literals;

// serve comes first in each test: env and starting_lines both need the port of the running server,
// and env is the watcher's way to find it.
class MainLoopExeTest : public ::testing::Test {
 protected:
  std::unique_ptr<test_server::TestServer> serve(LoopAnswers answers) {
    test_server::TestServerOptions options;
    options.fallback = answer_loop_requests(std::move(answers));
    options.idle_limit = 60s;
    options.hard_limit = 120s;
    auto started = test_server::TestServer::start(std::move(options));
    EXPECT_TRUE(started.ok()) << started.error().to_string();
    return std::move(started).value();
  }

  std::map<std::string, std::string> env(const test_server::TestServer& server) const {
    return {{"HOME", tree_.home().string()},
            {"NORLE_TOKEN", "tok"},
            {"NORLE_REPO_ID", "repo-1"},
            {"NORLE_DEVICE", "laptop"},
            {"NORLE_SERVER_URL", "http://127.0.0.1:" + std::to_string(server.port())}};
  }

  // Built for each server, since the port is known only once it runs. Banners and notices come
  // after this text.
  std::string starting_lines(const test_server::TestServer& server) const {
    return "Norle Watcher 0.6.0 starting in " + tree_.checkout().string() +
           "\nFollowing this checkout's workstream on the Norle Server (http://127.0.0.1:" +
           std::to_string(server.port()) + ")...\n";
  }

  TempTree tree_;
};

TEST_F(MainLoopExeTest, ConnectsRenewsAndPrintsAPushedEvent) {
  LoopAnswers answers;
  // One claim for 300 seconds. A renewal of 0 claims, the default answer, prints no line, as the
  // banner test shows.
  answers.renewal = {protocol::responses::Renewed{1, 300}};
  const auto server = serve(answers);
  RunningWatcher watcher(env(*server), tree_.checkout(), tree_.root());
  // The name is the test server's default answer to Whoami; nothing in the environment gives it.
  const std::string connected = "🔗 Connected to the Norle server (as ada).\n";
  const std::string renewed = "🔒 Renewed 1 claim(s) for 300s\n";
  ASSERT_TRUE(watcher.wait_for_out(connected)) << watcher.out() << watcher.err();
  ASSERT_TRUE(watcher.wait_for_out(renewed)) << watcher.out() << watcher.err();

  // Pushed only after both lines are out, so the event meets a watcher that is already connected
  // and serving.
  ASSERT_TRUE(server->send(test_server::outgoing::Event{test_events::message("bob", "ship it")}));
  const std::string notice =
      "✉️  Message 0a1b2c3d from bob: ship it ('norle msg show 0a1b2c3d')\n";
  ASSERT_TRUE(watcher.wait_for_out(notice)) << watcher.out() << watcher.err();
  watcher.stop();

  const std::string out = watcher.out();
  EXPECT_TRUE(out.starts_with(starting_lines(*server))) << out;
  // The connected line and the renewal line may come in either order, so the text as a whole
  // cannot be compared. Each line was found by the waits above, and the sum of their lengths
  // leaves no room for anything else, not even a second renewal line.
  EXPECT_EQ(out.size(),
            starting_lines(*server).size() + connected.size() + renewed.size() + notice.size())
      << out;
  EXPECT_EQ(watcher.err(), "");
}

// Each mode banner stands between the starting lines and the connection.
TEST_F(MainLoopExeTest, ModeBannerComesBeforeTheConnection) {
  // 'agent' and 'mirror' both set carry_draft and still expect no carrying banner: NORLE_AGENT
  // silences it, and a mirror shows its own banner instead.
  const struct {
    const char* name;
    std::string config;
    std::map<std::string, std::string> extra_env;
    std::string banner;  // empty: no banner
  } cases[] = {
      {"plain", "{}", {}, ""},
      {"carrying",
       R"({"follow": {"carry_draft": true}})",
       {},
       "☁️  Carrying your draft between your devices (this one is 'laptop')\n"},
      {"agent", R"({"follow": {"carry_draft": true}})", {{"NORLE_AGENT", "bot"}}, ""},
      {"mirror",
       R"({"follow": {"mirror": {"workstream": "main"}, "carry_draft": true}})",
       {},
       "🪞 Mirror of 'main' (read-only)\n"},
      {"mirror with command",
       R"({"follow": {"mirror": {"workstream": "docs", "on_change": "make site"}}})",
       {},
       "🪞 Mirror of 'docs' (read-only); after each change: make site\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one tree, so each writes its config again, '{}' included.
    tree_.write_checkout_config(c.config);
    const auto server = serve(LoopAnswers{});
    std::map<std::string, std::string> e = env(*server);
    // insert keeps the entries that are already there, so extra_env can add a variable such as
    // NORLE_AGENT but cannot replace one that env set.
    e.insert(c.extra_env.begin(), c.extra_env.end());
    RunningWatcher watcher(e, tree_.checkout(), tree_.root());
    // Waiting for the whole text, not just the connected line, checks the banner's place. The
    // comparison after the stop then rules out further output.
    const std::string expected =
        starting_lines(*server) + c.banner + "🔗 Connected to the Norle server (as ada).\n";
    EXPECT_TRUE(watcher.wait_for_out(expected)) << watcher.out() << watcher.err();
    watcher.stop();
    EXPECT_EQ(watcher.out(), expected);
    EXPECT_EQ(watcher.err(), "");
  }
}

}  // namespace
}  // namespace norle::watcher
