// The connection task's sessions against the test server: when a session
// opens, what it sends first, how it ends and what the waiters get.
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "connection_test_support.h"
#include "http_test_server.h"
#include "norle/server/connection_errors.h"

namespace norle::server {
namespace {

using test_server::FrameKind;
using test_server::Recording;
using test_server::TestServerOptions;
using test_support::frames_of;
using test_support::kAnnouncementId;
using test_support::kPatience;
using testing::ElementsAre;
namespace outgoing = test_server::outgoing;

class ConnectionTaskTest : public test_support::ConnectionTest {};

TestServerOptions answering_heads(std::vector<std::string> features = {}) {
  TestServerOptions options;
  options.features = std::move(features);
  options.fallback = [](const test_server::ReceivedRequest&) {
    return std::vector<test_server::Outgoing>{test_server::reply(test_support::head_reply("w", 7))};
  };
  return options;
}

TEST_F(ConnectionTaskTest,
       TheFirstRequestOpensASessionBehindTheHandshakeSubscriptionAndAnnouncement) {
  serve(answering_heads({"parts"}));
  ConnectionPtr conn = connect();
  ReplyResult reply = conn->request(test_support::get_head("w"));
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, test_support::head_reply("w", 7));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_TRUE(conn->supports("parts"));

  const Recording r = server_->recording();
  ASSERT_EQ(r.connections.size(), 1u);
  EXPECT_EQ(r.connections[0].target, "/ws?repo=repo-1");
  // The upgrade carries the WebSocket headers and nothing of our own.
  EXPECT_THAT(r.connections[0].header_names,
              testing::UnorderedElementsAre("Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                            "Sec-WebSocket-Version"));
  EXPECT_THAT(
      frames_of(r, FrameKind::Text),
      ElementsAre(
          R"({"Handshake":{"client_version":"0.6.0","token":"tok1"}})",
          R"({"Norle":{"id":0,"request":{"type":"subscribe"}}})",
          R"({"Norle":{"id":18446744073709551615,"request":{"type":"capabilities","parts":true,"unavailable":true,"resolution_points":true}}})",
          R"({"Norle":{"id":1,"request":{"type":"get_head","workstream":"w"}}})"));
}

TEST_F(ConnectionTaskTest, AConnectionNeverGivenACommandOpensNoSocketAndReportsNothing) {
  serve();
  connect();
  conn_.reset();  // the last handle: the task ends
  EXPECT_EQ(events_->recv_for(kPatience).status, base::RecvStatus::Closed);
  EXPECT_TRUE(server_->recording().connections.empty());
}

TEST_F(ConnectionTaskTest, TheMessageLimitFollowsThePartSettings) {
  EXPECT_EQ(session_message_limit(read_wire_settings()), 33554432u);
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"not a number", 16842752}, {"1000", 16842752}, {"1024", 16842752}, {"104857600", 104923136}};
  for (const auto& [value, limit] : cases) {
    set_env("NORLE_PART_BYTES", value);
    EXPECT_EQ(session_message_limit(read_wire_settings()), limit) << value;
  }
}

TEST_F(ConnectionTaskTest, SessionEndsAnswerTheWaitersAndIdsKeepCountingIntoTheNextSession) {
  TestServerOptions options = answering_heads();
  options.script.exchanges.push_back({"get_head", {outgoing::Close{}}});
  serve(std::move(options));
  ConnectionPtr conn = connect();
  ReplyResult lost = conn->request(test_support::get_head("w"));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().to_string(), "the Norle server closed the connection");
  EXPECT_TRUE(is_unreachable_error(lost.error()));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_EQ(next_status(), ServerStatus{Disconnected{"closed by the server"}});

  ASSERT_TRUE(conn->request(test_support::get_head("w")));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  const Recording r = server_->recording();
  ASSERT_EQ(r.connections.size(), 2u);
  using Sent = std::pair<std::size_t, std::uint64_t>;  // (connection, request id)
  std::vector<Sent> ids;
  for (const test_server::ReceivedRequest& request : r.requests) {
    ids.emplace_back(request.connection, request.id);
  }
  EXPECT_THAT(ids, ElementsAre(Sent{0, 0}, Sent{0, kAnnouncementId}, Sent{0, 1}, Sent{1, 0},
                               Sent{1, kAnnouncementId}, Sent{1, 2}));
}

TEST_F(ConnectionTaskTest, HandshakeFailuresReachTheWaitersAndTheEventQueueInTheSameWords) {
  struct Case {
    std::string name;
    test_server::HandshakeAnswer answer;
    std::optional<std::string> expected_token;
    std::string error;
    bool unreachable;
  };
  const std::vector<Case> cases = {
      {"refused", test_server::handshake::Reject{"bad token"}, std::nullopt,
       "the Norle server rejected the connection: bad token", false},
      {"another token", test_server::handshake::Accept{}, "tok2",
       "the Norle server rejected the connection: invalid token", false},
      {"closed", test_server::handshake::Close{}, std::nullopt,
       "the Norle server closed the connection during the handshake", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServerOptions options;
    options.script.handshake = c.answer;
    options.expected_token = c.expected_token;
    serve(std::move(options));
    ConnectionPtr conn = connect();
    auto watcher = conn->send_watcher_request({protocol::watcher_requests::Stop{}});
    ReplyResult reply = conn->request(test_support::get_head("w"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().to_string(), c.error);
    EXPECT_EQ(is_unreachable_error(reply.error()), c.unreachable);
    WatcherReplyResult answer = watcher_answer(std::move(watcher));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().to_string(), c.error);
    EXPECT_EQ(is_unreachable_error(answer.error()), c.unreachable);
    EXPECT_EQ(next_status(), ServerStatus{Disconnected{c.error}});
  }
}

TEST_F(ConnectionTaskTest, RepliesAndEventsBeforeTheHandshakeAnswerAreDropped) {
  TestServerOptions options;
  options.script.handshake = test_server::handshake::Silent{};
  serve(std::move(options));
  ConnectionPtr conn = connect();
  base::Result<PendingReply> pending = conn->send(test_support::get_head("w"));
  ASSERT_TRUE(pending);
  recorded_frames(4);  // the opening three and the request, id 1
  namespace ev = protocol::events;
  ASSERT_TRUE(server_->send(test_server::reply(test_support::head_reply("early", 1)), 1));
  ASSERT_TRUE(server_->send(outgoing::Event{{ev::DraftCarried{"w", 1, "laptop"}}}));
  ASSERT_TRUE(server_->send(outgoing::Watcher{{protocol::watcher_responses::Ok{}}}));
  ASSERT_TRUE(server_->send(test_server::reply(test_support::head_reply("w", 2)), 1));

  ReplyResult reply = std::move(*pending).wait(conn->settings().server_url, kPatience);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, test_support::head_reply("w", 2));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_EQ(status_now(), base::RecvStatus::TimedOut);
}

TEST_F(ConnectionTaskTest, AServerThatIsDownFailsTheRequestsAndAReconnectReportsIt) {
  serve();
  const std::string url = server_url();
  server_.reset();
  ConnectionPtr conn = connect(url);
  const std::string expected =
      "could not reach the Norle server at " + url + " (Connection refused)";
  ReplyResult reply = conn->request(test_support::get_head("w"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().to_string(), expected);
  EXPECT_TRUE(is_unreachable_error(reply.error()));
  WatcherReplyResult answer =
      watcher_answer(conn->send_watcher_request({protocol::watcher_requests::Stop{}}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().to_string(), expected);
  EXPECT_TRUE(is_unreachable_error(answer.error()));
  conn->reconnect();
  EXPECT_EQ(next_status(), ServerStatus{Disconnected{expected}});
  EXPECT_EQ(status_now(), base::RecvStatus::TimedOut);
}

TEST_F(ConnectionTaskTest, AReconnectWhileConnectedLeavesTheSessionAlone) {
  serve(answering_heads());
  ConnectionPtr conn = connect();
  ASSERT_TRUE(conn->request(test_support::get_head("w")));
  conn->reconnect();
  ASSERT_TRUE(conn->request(test_support::get_head("w")));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_EQ(status_now(), base::RecvStatus::TimedOut);
  EXPECT_EQ(server_->recording().connections.size(), 1u);
}

TEST_F(ConnectionTaskTest, DroppingTheLastHandleClosesTheSessionAndEndsTheTask) {
  serve(answering_heads());
  ASSERT_TRUE(connect()->request(test_support::get_head("w")));
  conn_.reset();
  const Recording r = recorded_when(
      [](const Recording& seen) { return !seen.connections.empty() && seen.connections[0].ended; });
  EXPECT_EQ(r.connections[0].end_reason, "closed by the client");
  ASSERT_FALSE(r.frames.empty());
  EXPECT_EQ(r.frames.back().kind, FrameKind::Close);
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_EQ(events_->recv_for(kPatience).status, base::RecvStatus::Closed);
}

TEST_F(ConnectionTaskTest, WithoutASetOrCachedIdTheSessionStartAsksThePlatformOnce) {
  unset_env("NORLE_REPO_ID");
  test_support::write_text(root_ / ".norle" / "config.json",
                           R"({"repo": "https://git.example/Org/Repo.git"})");
  test_support::HttpTestServer platform({test_support::HttpTestServer::reply(
      "200 OK", R"({"repoRefs":[{"id":"r-42","slug":"org/repo"}]})")});
  set_env("NORLE_PLATFORM_URL", platform.url());
  serve(answering_heads());
  ReplyResult first = connect()->request(test_support::get_head("w"));
  ASSERT_TRUE(first) << first.error().to_string();

  // The next connection of the checkout finds the id cached.
  ReplyResult second = connect()->request(test_support::get_head("w"));
  ASSERT_TRUE(second) << second.error().to_string();
  const Recording r =
      recorded_when([](const Recording& seen) { return seen.connections.size() >= 2; });
  EXPECT_EQ(r.connections[0].target, "/ws?repo=r-42");
  EXPECT_EQ(r.connections[1].target, "/ws?repo=r-42");
  EXPECT_EQ(platform.requests().size(), 1u);
}

TEST_F(ConnectionTaskTest, ARefusedLookupEndsTheStartBeforeAnyConnect) {
  unset_env("NORLE_REPO_ID");
  test_support::write_text(root_ / ".norle" / "config.json",
                           R"({"repo": "https://git.example/Org/Repo.git"})");
  test_support::HttpTestServer platform(
      {test_support::HttpTestServer::reply("404 Not Found", "{}")});
  set_env("NORLE_PLATFORM_URL", platform.url());
  serve();
  const std::string url = server_url();
  server_.reset();
  // Had the start gone on, the error would be the failed connect's.
  ReplyResult reply = connect(url)->request(test_support::get_head("w"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().to_string(), "Platform rejected the repo lookup (404 Not Found)");
  EXPECT_FALSE(is_unreachable_error(reply.error()));
}

}  // namespace
}  // namespace norle::server
