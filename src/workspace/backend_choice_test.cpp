// Opening the backend of a server-mode checkout against the test server on
// 127.0.0.1: the connection it starts, and the refusal that starts none.
#include "backend_choice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "norle/platform/named_thread.h"
#include "norle/server/remote_backend.h"
#include "norle/server/server_connection.h"
#include "norle/store/objects/recent_states.h"
#include "norle/test_server/test_server.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using test_support::error_of;
using test_support::write_text;

// The number of this process's threads named as a server connection's
// (threads it starts inherit the name).
int connection_threads() {
  const std::string name(server::kConnectionThreadName.substr(0, platform::kThreadNameMax));
  int count = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    count += comm == name ? 1 : 0;
  }
  return count;
}

// Whether every connection thread has ended within a bound that a healthy
// run never reaches.
bool connection_threads_end() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (connection_threads() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class BackendChoiceTest : public test_support::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    write_text(root_ / ".norle/config.json", R"({"mode": " server "})");
    set_env("NORLE_REPO_ID", "repo-1");
    set_env("NORLE_TOKEN", "tok1");
  }
  void TearDown() override {
    EXPECT_TRUE(connection_threads_end()) << "a connection thread is still running";
    server_.reset();
    WorkspaceTest::TearDown();
  }

  // A test server that names the token's user once; the settings point at
  // it.
  void serve() {
    test_server::TestServerOptions options;
    protocol::responses::Whoami who;
    who.user = "ada";
    who.repo = "repo-1";
    options.script.exchanges.push_back(
        {"whoami", {test_server::reply(protocol::NorleResponse{std::move(who)})}});
    options.idle_limit = std::chrono::seconds(120);
    options.hard_limit = std::chrono::seconds(300);
    auto started = test_server::TestServer::start(std::move(options));
    ASSERT_TRUE(started.ok()) << started.error().to_string();
    server_ = std::move(started).value();
    url_ = "http://127.0.0.1:" + std::to_string(server_->port());
    set_env("NORLE_SERVER_URL", url_);
  }

  std::unique_ptr<test_server::TestServer> server_;
  std::string url_;
};

TEST_F(BackendChoiceTest, ServerModeOpensTheServerBackendOnANewConnection) {
  serve();
  {
    base::Result<OpenedBackend> opened = open_backend(repo_);
    ASSERT_TRUE(opened.ok()) << error_of(opened);
    const store::RepoBackend& backend = *opened->backend;
    EXPECT_EQ(backend.describe(), "server " + url_);
    ASSERT_NE(backend.as_remote(), nullptr);
    EXPECT_EQ(dynamic_cast<const RemoteSide*>(backend.as_remote()), opened->remote);
    EXPECT_TRUE(server_->recording().connections.empty()) << "no socket before a request";

    EXPECT_EQ(opened->remote->user().value(), "ada");
    EXPECT_EQ(opened->remote->cached_synced_head("main"), std::nullopt);
    EXPECT_EQ(server_->recording().connections.size(), 1u);
    EXPECT_GT(connection_threads(), 0) << "the connection runs on its own thread";
  }
  ASSERT_TRUE(connection_threads_end());

  // A workspace acts as the token's user, named by the cached identity.
  {
    WorkspaceImpl ws = WorkspaceImpl::open(root_).value();
    ASSERT_NE(ws.remote(), nullptr);
    EXPECT_EQ(ws.actor().user, "ada");
    EXPECT_EQ(ws.backend().describe(), "server " + url_);
  }
  const test_server::Recording recording = server_->recording();
  EXPECT_EQ(recording.requests.size(), 3u) << "subscription, announcement and one whoami";
  EXPECT_TRUE(recording.faults.empty());
}

TEST_F(BackendChoiceTest, ServerModeWithoutATokenStartsNoConnection) {
  ctx_->remove_env("NORLE_TOKEN");
  set_env("NORLE_SERVER_URL", "https://norle.example");
  const base::Result<OpenedBackend> opened = open_backend(repo_);
  EXPECT_EQ(error_of(opened),
            "Not logged in: run 'norle login' (or set NORLE_TOKEN) to work with the Norle server "
            "at https://norle.example.");
  EXPECT_EQ(connection_threads(), 0);
  EXPECT_FALSE(fs::exists(root_ / ".norle/server"));
}

TEST_F(BackendChoiceTest, ThePrefetchAsksTheServerOnlyForStatesTheCheckoutLacks) {
  serve();
  const store::SharedState stored = stored_state({{"a.txt", "a\n"}});
  const protocol::Hash lacked = test_support::hash_of('9');
  store::RecentStates::global().clear();
  {
    // A fresh handle, as each follow step has.
    base::Result<OpenedBackend> opened = open_backend(std::make_shared<const store::Repo>(root_));
    ASSERT_TRUE(opened.ok()) << error_of(opened);
    opened->remote->prefetch_state(stored->id);
    opened->remote->prefetch_state(lacked);
  }
  // The stored one is not even decoded; asking for the other one fails
  // here, which the prefetch does not report.
  EXPECT_EQ(store::RecentStates::global().size(), 0u);
  std::vector<protocol::Hash> asked;
  for (const test_server::ReceivedRequest& r : server_->recording().requests) {
    if (const auto* page = std::get_if<protocol::requests::GetStatePage>(&r.request.v))
      asked.push_back(page->head);
  }
  EXPECT_EQ(asked, std::vector{lacked});
}

}  // namespace
}  // namespace norle::workspace
