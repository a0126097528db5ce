#include "norle/server/connection_pool.h"

#include <gtest/gtest.h>

#include <string>

#include "norle/protocol/values/content_hash.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using test_support::kPatience;

class ConnectionPoolTest : public test_support::ServerTest {
 protected:
  void TearDown() override {
    set_allowed_urls(std::nullopt);
    set_connection_pool(false);
    set_thread_connection_cache(false);
    ServerTest::TearDown();
  }

  ConnectionPtr connect(ServerSettings s) {
    base::Result<ConnectionPtr> got =
        connect_server(std::move(s), test_support::forwarding_task(log_));
    EXPECT_TRUE(got) << got.error().to_string();
    return got ? *got : nullptr;
  }
  int tasks_started() {
    int n = 0;
    while (log_->started.recv_for(std::chrono::milliseconds(0)).status == base::RecvStatus::Value)
      ++n;
    return n;
  }
  void wait_started(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(log_->started.recv_for(kPatience).status, base::RecvStatus::Value);
    }
  }
};

TEST_F(ConnectionPoolTest, KeysTellApartWhatMayNotShareAConnection) {
  const PoolKey base_key = ServerConnection::pool_key(settings());
  EXPECT_EQ(base_key, ServerConnection::pool_key(settings()));
  EXPECT_EQ(base_key[2], protocol::hash_bytes("tok1").to_hex());
  EXPECT_EQ(base_key[3], root_.string());
  EXPECT_EQ(base_key[5], (root_ / "home").string());
  for (const std::string& text : base_key) EXPECT_EQ(text.find("tok1"), std::string::npos);

  ServerSettings slash = settings();
  slash.server_url += "/";
  EXPECT_NE(ServerConnection::pool_key(slash), base_key);
  EXPECT_NE(ServerConnection::pool_key(settings("tok2")), base_key);
  ServerSettings other_root = settings();
  other_root.root /= "sub";
  EXPECT_NE(ServerConnection::pool_key(other_root), base_key);

  set_env("NORLE_REPO_ID", "repo-1");
  const PoolKey with_repo = ServerConnection::pool_key(settings());
  EXPECT_EQ(with_repo[4], "repo-1");
  EXPECT_EQ(with_repo[6], "repo-1");
  EXPECT_NE(with_repo, base_key);
}

TEST_F(ConnectionPoolTest, WithReuseOffEveryCallStartsItsOwnConnection) {
  ConnectionPtr a = connect(settings());
  ConnectionPtr b = connect(settings());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  wait_started(2);
  EXPECT_TRUE(a->take_events());
  EXPECT_TRUE(b->take_events());
  a->reconnect();
  next_command();
  EXPECT_TRUE(no_command_taken()) << "b's task saw nothing of a's command";
}

TEST_F(ConnectionPoolTest, TheAllowedListComparesAddressesWithoutTheirTrailingSlash) {
  set_allowed_urls(AllowedUrls{{"https://norle.example", "https://other.example/"},
                               {"https://platform.example"}});
  ServerSettings slash = settings();
  slash.server_url += "/";
  EXPECT_TRUE(connect(slash));

  ServerSettings listed_with_slash = settings();
  listed_with_slash.server_url = "https://other.example";
  base::Result<ConnectionPtr> refused =
      connect_server(listed_with_slash, test_support::forwarding_task(log_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "norle serve only connects to https://norle.example, https://other.example/ (platform "
            "https://platform.example); this command names https://other.example (platform "
            "https://platform.example): run it by itself");

  set_allowed_urls(AllowedUrls{{"https://norle.example"}, {}});
  EXPECT_FALSE(connect_server(settings(), test_support::forwarding_task(log_)));
}

TEST_F(ConnectionPoolTest, TheAllowedListsRefusalShowsNoPasswords) {
  set_allowed_urls(
      AllowedUrls{{"https://user:listed@norle.example"}, {"https://user:listed@platform.example"}});
  ServerSettings matching = settings();
  matching.server_url = "https://user:listed@norle.example/";
  matching.platform_url = "https://user:listed@platform.example";
  EXPECT_TRUE(connect(matching)) << "addresses match with their userinfo";

  ServerSettings named = settings();
  named.server_url = "https://user:named@norle.example";
  named.platform_url = "https://token@platform.example/";
  base::Result<ConnectionPtr> refused = connect_server(named, test_support::forwarding_task(log_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "norle serve only connects to https://norle.example (platform "
            "https://platform.example); this command names https://norle.example (platform "
            "https://platform.example): run it by itself");
}

TEST_F(ConnectionPoolTest, APooledConnectionIsSharedWhileItsTaskRuns) {
  set_connection_pool(true);
  ConnectionPtr first = connect(settings());
  ConnectionPtr second = connect(settings());
  wait_started(1);
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->take_events()) << "pooled connections keep no event queue";
  EXPECT_FALSE(second->take_events());
  second->reconnect();
  next_command();  // reached the one task
  EXPECT_EQ(tasks_started(), 0);

  ConnectionPtr other = connect(settings("tok2"));
  wait_started(1);

  // A pooled connection whose task has ended is replaced.
  log_ = std::make_shared<test_support::TaskLog>();
  base::Result<ConnectionPtr> ended =
      ServerConnection::from_pool(settings("tok3"), test_support::ended_task(log_));
  ASSERT_TRUE(ended);
  expect_task_ended();
  ConnectionPtr fresh = connect(settings("tok3"));
  wait_started(1);
  EXPECT_TRUE(fresh->is_open());
}

TEST_F(ConnectionPoolTest, AThreadsCacheHandsBackTheSameConnection) {
  set_thread_connection_cache(true);
  ConnectionPtr first = connect(settings());
  EXPECT_EQ(connect(settings()), first);
  EXPECT_NE(connect(settings("tok2")), first);
  wait_started(2);
  EXPECT_EQ(tasks_started(), 0);
}

}  // namespace
}  // namespace norle::server
