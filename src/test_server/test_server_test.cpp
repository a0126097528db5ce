#include "norle/test_server/test_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "norle/protocol/wire/frames.h"
#include "test_client_test_support.h"

namespace norle::test_server {
namespace {

using protocol::NorleRequest;
using protocol::NorleResponse;
using testing::ElementsAre;
using testing::HasSubstr;
namespace rq = protocol::requests;
namespace rs = protocol::responses;

constexpr std::uint64_t kAnnouncement = std::numeric_limits<std::uint64_t>::max();

std::unique_ptr<TestServer> serve(TestServerOptions options = {}) {
  auto server = TestServer::start(std::move(options));
  EXPECT_TRUE(server.ok()) << server.error().to_string();
  return std::move(server).value();
}

NorleResponse head_reply(std::uint64_t seq) {
  return NorleResponse{rs::Head{"main", protocol::Hash{}, seq}};
}

std::string head_text(std::uint64_t id, std::uint64_t seq) {
  return R"({"Norle":{"id":)" + std::to_string(id) +
         R"(,"response":{"type":"head","workstream":"main","head":")" + std::string(64, '0') +
         R"(","seq":)" + std::to_string(seq) + "}}}";
}

// The session start the product's client makes, answered.
void open_session(TestClient& client, std::string_view token = "tok1") {
  client.send_handshake(token);
  ASSERT_EQ(client.read().bytes, R"("Ok")");
  client.send_request(0, NorleRequest{rq::Subscribe{}});
  client.send_request(kAnnouncement, NorleRequest{rq::Capabilities{true, true, true}});
}

TEST(TestServer, AnswersTheSessionStartAndAScriptedRequestAndRecordsEveryFrame) {
  TestServerOptions options;
  options.features = {"parts", "carried_drafts"};
  options.script.exchanges.push_back({"get_head", {reply(head_reply(7))}});
  auto server = serve(std::move(options));
  TestClient client(server->port());
  ASSERT_TRUE(client.connected()) << client.error;
  open_session(client);
  EXPECT_EQ(
      client.read().bytes,
      R"({"Norle":{"id":18446744073709551615,"response":{"type":"capabilities","features":["parts","carried_drafts"]}}})");
  client.send_request(1, NorleRequest{rq::GetHead{"main"}});
  EXPECT_EQ(client.read().bytes, head_text(1, 7));
  client.close();

  ASSERT_TRUE(server->wait_for([](const Recording& r) { return r.frames.size() == 5; }));
  const Recording r = server->recording();
  ASSERT_EQ(r.connections.size(), 1u);
  EXPECT_EQ(r.connections[0].target, "/ws?repo=r1");
  EXPECT_EQ(r.connections[0].token, "tok1");
  EXPECT_TRUE(r.connections[0].accepted);
  EXPECT_TRUE(r.connections[0].ended);
  EXPECT_EQ(r.connections[0].end_reason, "closed by the client");
  std::vector<std::string> texts;
  for (const ReceivedFrame& f : r.frames) texts.push_back(f.bytes);
  EXPECT_THAT(
      texts,
      ElementsAre(
          R"({"Handshake":{"client_version":"0.6.0","token":"tok1"}})",
          R"({"Norle":{"id":0,"request":{"type":"subscribe"}}})",
          R"({"Norle":{"id":18446744073709551615,"request":{"type":"capabilities","parts":true,"unavailable":true,"resolution_points":true}}})",
          R"({"Norle":{"id":1,"request":{"type":"get_head","workstream":"main"}}})", ""));
  EXPECT_EQ(r.frames.back().kind, FrameKind::Close);
  ASSERT_EQ(r.requests.size(), 3u);
  EXPECT_EQ(r.requests[2].id, 1u);
  EXPECT_EQ(r.requests[2].request, NorleRequest{rq::GetHead{"main"}});
  EXPECT_TRUE(r.faults.empty());
}

TEST(TestServer, RefusesHandshakesAsScripted) {
  struct Case {
    const char* name;
    HandshakeAnswer answer;
    std::optional<std::string> expected_token;
    std::vector<std::string> replies;  // texts, then "<close>"
  };
  const std::vector<Case> cases = {
      {"rejected",
       handshake::Reject{"repository not found"},
       std::nullopt,
       {R"({"Error":"repository not found"})", "<close>"}},
      {"wrong token", handshake::Accept{}, "tok2", {R"({"Error":"invalid token"})", "<close>"}},
      {"closed", handshake::Close{}, std::nullopt, {"<close>"}},
  };
  for (const Case& c : cases) {
    TestServerOptions options;
    options.script.handshake = c.answer;
    options.expected_token = c.expected_token;
    auto server = serve(std::move(options));
    TestClient client(server->port());
    client.send_handshake("tok1");
    std::vector<std::string> got;
    for (;;) {
      ClientFrame f = client.read();
      if (f.kind == FrameKind::Close) {
        got.push_back("<close>");
        break;
      }
      got.push_back(f.bytes);
    }
    EXPECT_EQ(got, c.replies) << c.name;
    EXPECT_FALSE(server->recording().connections[0].accepted) << c.name;
  }
}

TEST(TestServer, SilentHandshakeAnswersNothingAndTheIdleStopEndsTheConnection) {
  TestServerOptions options;
  options.script.handshake = handshake::Silent{};
  options.idle_limit = std::chrono::milliseconds(200);
  auto server = serve(std::move(options));
  TestClient client(server->port());
  client.send_handshake("tok1");
  client.send_request(1, NorleRequest{rq::GetHead{"main"}});
  EXPECT_EQ(client.read().kind, FrameKind::Close);
  EXPECT_EQ(server->wait_stopped(std::chrono::seconds(10)), StopReason::Idle);
  const Recording r = server->recording();
  EXPECT_EQ(r.frames.size(), 2u);
  EXPECT_TRUE(r.requests.empty());
  EXPECT_EQ(r.connections[0].end_reason, "server stopped");
}

TEST(TestServer, StopsAtTheHardLimitAndOnRequest) {
  TestServerOptions options;
  options.hard_limit = std::chrono::milliseconds(100);
  auto limited = serve(std::move(options));
  EXPECT_EQ(limited->wait_stopped(std::chrono::seconds(10)), StopReason::HardLimit);
  EXPECT_FALSE(limited->send(outgoing::RawText{"late"}));

  auto server = serve();
  EXPECT_EQ(server->stop_reason(), StopReason::Running);
  server->stop();
  EXPECT_EQ(server->wait_stopped(std::chrono::seconds(10)), StopReason::Requested);
}

TEST(TestServer, AnUnexpectedRequestIsAFaultAndGetsAnErrorReply) {
  TestServerOptions options;
  options.script.exchanges.push_back({"get_state", {reply(head_reply(1))}});
  auto server = serve(std::move(options));
  TestClient client(server->port());
  open_session(client);
  client.read();  // capabilities
  client.send_request(1, NorleRequest{rq::GetHead{"main"}});
  EXPECT_EQ(
      client.read().bytes,
      R"({"Norle":{"id":1,"response":{"type":"error","code":"bad_request","message":"test server: expected a get_state request, got get_head"}}})");
  client.send_text(R"({"Norle":{"id":2,"request":{"type":"no_such"}}})");
  EXPECT_THAT(client.read().bytes, testing::StartsWith(R"({"Error":")"));
  const Recording r = server->recording();
  ASSERT_EQ(r.faults.size(), 2u);
  EXPECT_EQ(r.faults[0], "expected a get_state request, got get_head");
  EXPECT_THAT(r.faults[1], testing::StartsWith("unreadable message: "));
}

TEST(TestServer, FallbackAnswersWhatTheScriptDoesNot) {
  TestServerOptions options;
  options.script.exchanges.push_back({"", {reply(head_reply(1))}});
  options.fallback = [](const ReceivedRequest& r) -> std::optional<std::vector<Outgoing>> {
    if (!std::holds_alternative<rq::GetHead>(r.request.v)) return std::nullopt;
    return std::vector<Outgoing>{reply(head_reply(r.id * 10))};
  };
  auto server = serve(std::move(options));
  TestClient client(server->port());
  open_session(client);
  client.read();
  client.send_request(1, NorleRequest{rq::GetHead{"main"}});
  EXPECT_EQ(client.read().bytes, head_text(1, 1));
  client.send_request(2, NorleRequest{rq::GetHead{"main"}});
  EXPECT_EQ(client.read().bytes, head_text(2, 20));
  client.send_request(3, NorleRequest{rq::Whoami{}});
  EXPECT_THAT(client.read().bytes, HasSubstr("test server: no answer for a whoami request"));
}

TEST(TestServer, AnswersCoordinationRequestsWithTheirScriptedListsInOrder) {
  namespace wr = protocol::watcher_responses;
  TestServerOptions options;
  options.script.watcher_answers = {
      {},
      {outgoing::Watcher{{wr::Notification{"hi"}}}, outgoing::Watcher{{wr::Released{2}}}},
  };
  auto server = serve(std::move(options));
  TestClient client(server->port());
  open_session(client);
  client.read();  // capabilities
  client.send_text(R"("Stop")");
  client.send_text(R"({"RenewLease":{}})");
  EXPECT_EQ(client.read().bytes, R"({"Notification":"hi"})");
  EXPECT_EQ(client.read().bytes, R"({"Released":{"count":2}})");
  client.send_text(R"("ReleaseAllClaims")");
  EXPECT_EQ(client.read().bytes, R"({"Error":"no coordination answer scripted"})");
}

TEST(TestServer, PutsPartFramesBackTogetherAndSendsRepliesInParts) {
  TestServerOptions options;
  options.script.exchanges.push_back({"get_head", {outgoing::Reply{head_reply(3), 40}}});
  auto server = serve(std::move(options));
  TestClient client(server->port());
  open_session(client);
  client.read();
  const std::string text =
      R"({"Norle":{"id":1,"request":{"type":"get_head","workstream":"main"}}})";
  auto frames = *protocol::split_into_part_frames(1, text, 0, 30);
  ASSERT_EQ(frames.size(), 3u);
  for (const std::string& f : frames) client.send_binary(f);

  protocol::PartAssembler assembler;
  std::optional<std::string> whole;
  int parts = 0;
  while (!whole) {
    ClientFrame f = client.read();
    ASSERT_EQ(f.kind, FrameKind::Binary);
    ++parts;
    whole = *assembler.accept(f.bytes);
  }
  EXPECT_EQ(*whole, head_text(1, 3));
  EXPECT_EQ(parts, static_cast<int>(protocol::part_count(whole->size(), 40)));

  const Recording r = server->recording();
  ASSERT_EQ(r.frames.size(), 6u);
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(r.frames[i].kind, FrameKind::Binary);
    EXPECT_EQ(r.frames[i].bytes, frames[i - 3]);
  }
  EXPECT_EQ(r.requests.back().request, NorleRequest{rq::GetHead{"main"}});
}

TEST(TestServer, APartOutOfOrderClosesTheConnection) {
  auto server = serve();
  TestClient client(server->port());
  open_session(client);
  client.read();
  auto frames = *protocol::split_into_part_frames(5, std::string(100, 'x'), 0, 30);
  client.send_binary(frames[1]);
  EXPECT_EQ(client.read().kind, FrameKind::Close);
  EXPECT_THAT(server->recording().faults,
              ElementsAre("bad part frame: part 1/4 of message 5 out of order"));
}

TEST(TestServer, SendsInjectedFramesAsTheyAre) {
  TestServerOptions options;
  options.script.after_handshake = {outgoing::RawText{"{not json"}};
  auto server = serve(std::move(options));
  TestClient client(server->port());
  client.send_handshake("t");
  EXPECT_EQ(client.read().bytes, R"("Ok")");
  EXPECT_EQ(client.read().bytes, "{not json");

  const std::string eleven = "NLR1abcdefg";
  ASSERT_TRUE(server->send(outgoing::RawBinary{eleven}));
  ClientFrame binary = client.read();
  EXPECT_EQ(binary.kind, FrameKind::Binary);
  EXPECT_EQ(binary.bytes, eleven);

  ASSERT_TRUE(server->send(outgoing::ReplyFrame{"xyz"}, 0x0102));
  EXPECT_EQ(client.read().bytes, std::string("NLR1\x02\x01\0\0\0\0\0\0xyz", 15));

  ASSERT_TRUE(server->send(outgoing::Event{protocol::NorleEvent{protocol::events::Unknown{}}}));
  EXPECT_THAT(client.read().bytes, testing::StartsWith(R"({"NorleEvent":{"type":)"));

  ASSERT_TRUE(server->send(outgoing::Close{}));
  EXPECT_EQ(client.read().kind, FrameKind::Close);
}

// send picks the newest open connection, send_on the one named and
// send_to_all every open one; none picks a connection that has ended.
TEST(TestServer, SendsToTheNewestTheNamedOrEveryOpenConnection) {
  auto server = serve();
  TestClient first(server->port());
  TestClient second(server->port());
  open_session(first);
  open_session(second);
  first.read();  // capabilities
  second.read();
  ASSERT_TRUE(server->send(outgoing::RawText{"newest"}));
  EXPECT_EQ(second.read().bytes, "newest");
  ASSERT_TRUE(server->send_on(0, outgoing::RawText{"named"}));
  EXPECT_EQ(first.read().bytes, "named");

  EXPECT_EQ(server->send_to_all(outgoing::RawText{"everyone"}), 2u);
  EXPECT_EQ(first.read().bytes, "everyone");
  EXPECT_EQ(second.read().bytes, "everyone");

  second.close();
  ASSERT_TRUE(server->wait_for([](const Recording& r) { return r.connections[1].ended; }));
  EXPECT_EQ(server->send_to_all(outgoing::RawText{"left"}), 1u);
  EXPECT_EQ(first.read().bytes, "left");
  ASSERT_TRUE(server->send(outgoing::RawText{"only"}));
  EXPECT_EQ(first.read().bytes, "only");
  EXPECT_FALSE(server->send_on(1, outgoing::RawText{"gone"}));
  EXPECT_FALSE(server->send_on(2, outgoing::RawText{"never"}));

  server->stop();
  ASSERT_EQ(server->wait_stopped(std::chrono::seconds(10)), StopReason::Requested);
  EXPECT_EQ(server->send_to_all(outgoing::RawText{"late"}), 0u);
}

TEST(TestServer, AnswersBlobFramesWithTheStoredPiece) {
  auto server = serve();
  TestClient client(server->port());
  open_session(client);
  client.read();
  protocol::Hash blob;
  blob.bytes.fill(0xab);
  client.send_binary(protocol::encode_blob_frame(4, blob, 2, "piece"));
  EXPECT_EQ(client.read().bytes,
            R"({"Norle":{"id":4,"response":{"type":"blob_piece_stored","blob":")" + blob.to_hex() +
                R"(","index":2}}})");
}

TEST(TestServer, RefusesAMessagePastItsLimit) {
  TestServerOptions options;
  options.message_limit = 1024;
  auto server = serve(std::move(options));
  TestClient client(server->port());
  open_session(client);
  client.read();
  client.send_text(std::string(1025, ' '));
  EXPECT_EQ(client.read().kind, FrameKind::Close);
  ASSERT_TRUE(server->wait_for([](const Recording& r) { return r.connections[0].ended; }));
  EXPECT_EQ(server->recording().frames.size(), 3u);
}

}  // namespace
}  // namespace norle::test_server
