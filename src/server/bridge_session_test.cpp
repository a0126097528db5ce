// The traffic of an open session against the test server: part frames both
// ways, blob pieces, reply frames, events, watcher-protocol requests and
// their answers, and what the server's bad input ends or fails.
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "connection_test_support.h"
#include "norle/json/json.h"
#include "norle/protocol/wire/frames.h"
#include "norle/protocol/wire/norle_client_message.h"
#include "norle/server/connection_errors.h"

namespace norle::server {
namespace {

using test_server::FrameKind;
using test_server::Outgoing;
using test_server::Recording;
using test_server::TestServerOptions;
using test_support::frames_of;
using test_support::is_reply;
using test_support::kAnnouncementId;
using test_support::kPatience;
namespace outgoing = test_server::outgoing;

// Fixture whose tests script the server, put requests through one connection and then look at both
// ends: the reply or error the caller gets, the status items on the event queue, and the frames
// the server recorded. A test calls serve first, because connect needs a server to point at. The
// session opens with the first request, and its opening messages are recorded too, so the counts
// below include them.
class BridgeSessionTest : public test_support::ConnectionTest {
 protected:
  // Answers each get_head of workstream w with the exchange scripted for
  // it, then with a head of seq 7.
  TestServerOptions heads_after(std::vector<std::vector<Outgoing>> answers) {
    TestServerOptions options;
    // Each inner vector answers one get_head, in order, and may hold several items or none. An
    // empty inner vector leaves its request unanswered, while an empty outer one sends each
    // get_head straight to the fallback.
    for (std::vector<Outgoing>& items : answers) {
      options.script.exchanges.push_back({"get_head", std::move(items)});
    }
    // The fallback ignores what was asked and gives the same head each time, so a seq other than 7
    // in a test shows that the reply came from the script.
    options.fallback = [](const test_server::ReceivedRequest&) {
      return std::vector<Outgoing>{test_server::reply(test_support::head_reply("w", 7))};
    };
    return options;
  }
};

// Measures by writing the real envelope, so the size includes the digits of the id: a request
// measured with id 9 grows by one byte when sent with id 10.
std::size_t envelope_size(const protocol::NorleRequest& request, std::uint64_t id) {
  std::string text;
  protocol::write_request_envelope(
      protocol::NorleClientMessage{protocol::envelopes::Request{id, request}}, {}, text);
  return text.size();
}

// A get_head request whose envelope with `id` is `size` bytes.
protocol::NorleRequest get_head_of_size(std::size_t size, std::uint64_t id) {
  // The padding is what the envelope with an empty name leaves free, so `size` must be at least
  // that large or the unsigned subtraction wraps. The letter x needs no escape in JSON, so one
  // more letter is exactly one more byte.
  const std::size_t empty = envelope_size(test_support::get_head(""), id);
  return test_support::get_head(std::string(size - empty, 'x'));
}

TEST_F(BridgeSessionTest, LongRequestsGoAsPartFramesAndTheThresholdItselfAsOneText) {
  // Set before the connection is made, so the threshold already holds for the first request.
  set_env("NORLE_PART_BYTES", "1024");
  serve(heads_after({}));
  ConnectionPtr conn = connect();
  // The ids must be the ones the connection will hand out. Its counter starts at 1 and the three
  // requests go out in this order, so they get 1, 2 and 3.
  const protocol::NorleRequest at_threshold = get_head_of_size(1024, 1);
  const protocol::NorleRequest one_more = get_head_of_size(1025, 2);
  const protocol::NorleRequest long_one = get_head_of_size(2500, 3);
  for (const protocol::NorleRequest& request : {at_threshold, one_more, long_one}) {
    // Waiting for each reply before the next send keeps the ids and the recorded frames in a fixed
    // order.
    ReplyResult reply = conn->request(request);
    ASSERT_TRUE(reply) << reply.error().to_string();
  }

  const Recording r = server_->recording();
  // The opening messages are texts as well, so the request is looked for at the end. It is the
  // last text because the two longer requests went out as binary frames.
  EXPECT_EQ(frames_of(r, FrameKind::Text).back().size(), 1024u);
  using Part = std::pair<std::uint64_t, std::size_t>;  // (id, payload bytes)
  std::vector<Part> parts;
  for (const std::string& frame : frames_of(r, FrameKind::Binary)) {
    ASSERT_TRUE(frame.starts_with("NLP1"));
    // The id follows the four magic bytes, low byte first. Reading one byte of it is enough
    // because the ids here stay below 256; the cast keeps a signed char from turning negative.
    parts.emplace_back(static_cast<std::uint8_t>(frame[4]),
                       frame.size() - protocol::kPartHeaderSize);
  }
  // 1025 bytes make 1024 + 1, and 2500 make 1024 + 1024 + 452. A message takes its request's id as
  // its own, which is why the pairs start with 2 and 3.
  EXPECT_THAT(parts, testing::ElementsAre(Part{2, 1024}, Part{2, 1}, Part{3, 1024}, Part{3, 1024},
                                          Part{3, 452}));
  // The server put them back together into the requests sent.
  ASSERT_EQ(r.requests.size(), 5u);
  // The server recorded two requests ahead of the test's own, so index 2 is the request at the
  // threshold and the two split ones follow it.
  EXPECT_EQ(r.requests[3].request, one_more);
  EXPECT_EQ(r.requests[4].request, long_one);
}

TEST_F(BridgeSessionTest, RepliesComeAsTextsPartFramesOrReplyFramesAndEventsReachTheQueue) {
  namespace ev = protocol::events;
  const protocol::NorleEvent carried{ev::DraftCarried{"w", 3, "laptop"}};
  // The event is sent ahead of the reply in the same exchange, so it has been read by the time the
  // first request returns. The last payload is built with its length, 6, because its first byte is
  // zero and would otherwise end the string at once.
  serve(heads_after({
      {outgoing::Event{carried}, outgoing::Reply{test_support::head_reply("parts", 9), 10}},
      {outgoing::ReplyFrame{""}},
      {outgoing::ReplyFrame{std::string("\0\xff raw", 6)}},
  }));
  ConnectionPtr conn = connect();
  ReplyResult in_parts = conn->request(test_support::get_head("w"));
  ASSERT_TRUE(in_parts) << in_parts.error().to_string();
  EXPECT_EQ(*in_parts, test_support::head_reply("parts", 9));
  // Connected is queued when the session comes up, so it precedes whatever the server sends in
  // that session.
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_EQ(next_status(), ServerStatus{Event{std::make_unique<protocol::NorleEvent>(carried)}});

  // A reply frame without payload is a successful reply with no data, not an error.
  protocol::responses::BlobData empty;
  EXPECT_TRUE(is_reply(conn->request(test_support::get_head("w")), {empty}));
  protocol::responses::BlobData raw;
  // A zero byte and 0xff, which is not valid UTF-8, must come back unchanged: the payload is
  // handled as bytes and not as text.
  raw.data = {0x00, 0xff, ' ', 'r', 'a', 'w'};
  EXPECT_TRUE(is_reply(conn->request(test_support::get_head("w")), {raw}));
}

TEST_F(BridgeSessionTest, BlobPiecesGoAsBlobFramesAnsweredById) {
  serve();
  ConnectionPtr conn = connect();
  protocol::Hash blob;
  blob.bytes.fill(0xab);
  base::Result<PendingReply> pending = conn->send_blob_piece(blob, 4, "piece bytes");
  // Success here means just that the piece was accepted for sending; the server's answer, or the
  // failure of the session, comes out of the wait below.
  ASSERT_TRUE(pending);
  EXPECT_TRUE(is_reply(std::move(*pending).wait(conn->settings().server_url, kPatience),
                       {protocol::responses::BlobPieceStored{blob, 4}}));
  const std::vector<std::string> binary = frames_of(server_->recording(), FrameKind::Binary);
  ASSERT_EQ(binary.size(), 1u);
  // Compared byte for byte with id 1, since blob pieces draw their ids from the same counter as
  // requests and this is the first one. The stored reply finds its waiter through that id.
  EXPECT_EQ(binary[0], protocol::encode_blob_frame(1, blob, 4, "piece bytes"));
}

TEST_F(BridgeSessionTest, TheAnnouncementsErrorReplyMakesTheFeaturesKnownAndEmpty) {
  serve(heads_after({}));
  ConnectionPtr conn = connect();
  // A first round trip makes sure that a session is open, for without one the server has no
  // connection to send the error on.
  ASSERT_TRUE(conn->request(test_support::get_head("w")));
  ASSERT_TRUE(server_->send(test_server::reply(test_support::error_reply("unknown request")),
                            kAnnouncementId));
  ASSERT_TRUE(conn->request(test_support::get_head("w")));  // the error was read before it
  // has_feature is false both before the announcement is answered and when the answer lists
  // nothing. This check tells the two apart: the error counts as a final answer, so a caller
  // waiting for the features need not wait on.
  EXPECT_TRUE(conn->features_known());
  EXPECT_FALSE(conn->has_feature("parts"));
}

// Texts no reader takes, and watcher answers no request waits for, are
// dropped; the request's own reply still comes.
TEST_F(BridgeSessionTest, UnreadableTextsAndUnclaimedAnswersAreDroppedAndTheSessionGoesOn) {
  namespace wr = protocol::watcher_responses;
  // All the unusable items go into one exchange ahead of the real reply. Should one of the five
  // texts or three watcher answers end the session or be taken as the answer, the request would
  // not get the head with seq 8.
  std::vector<Outgoing> answers;
  for (const char* text : {"{not json", R"({"Bogus":{"id":1,"response":{"type":"ok"}}})",
                           R"("NotAWatcherReply")", "[1,2,3]", ""}) {
    answers.push_back(outgoing::RawText{text});
  }
  for (protocol::WatcherResponse unclaimed :
       {protocol::WatcherResponse{wr::Ok{}}, protocol::WatcherResponse{wr::Notification{"hi"}},
        protocol::WatcherResponse{wr::HeatmapSnapshot{}}}) {
    answers.push_back(outgoing::Watcher{std::move(unclaimed)});
  }
  answers.push_back(test_server::reply(test_support::head_reply("w", 8)));
  serve(heads_after({answers}));
  ConnectionPtr conn = connect();
  EXPECT_TRUE(
      is_reply(conn->request(test_support::get_head("w")), test_support::head_reply("w", 8)));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  // The queue is open but empty: no Disconnected came, and the pushed notification did not turn
  // into a status item.
  EXPECT_EQ(status_now(), base::RecvStatus::TimedOut);
}

TEST_F(BridgeSessionTest, AReplyWhoseBodyDoesNotReadFailsItsRequestAndTheSessionGoesOn) {
  // The envelope and its id can be read and just the response type is unknown, so the failure can
  // be pinned on request 1 and the session kept. Bad binary frames, tested further down, end the
  // session instead.
  serve(heads_after({{outgoing::RawText{R"({"Norle":{"id":1,"response":{"type":"no_such"}}})"}}}));
  ConnectionPtr conn = connect();
  ReplyResult bad = conn->request(test_support::get_head("w"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().to_string().starts_with("bad reply from the Norle server: "))
      << bad.error().to_string();
  EXPECT_TRUE(conn->request(test_support::get_head("w")));
  // One connection in the recording shows that the second request used the same session and not a
  // new one.
  EXPECT_EQ(server_->recording().connections.size(), 1u);
}

// Watcher errors carry no request id. With no watcher request waiting, the error is taken as the
// answer of the pending request, here the only one, and reported as a server too old to read it.
TEST_F(BridgeSessionTest, AnUnclaimedWatcherErrorAnswersAPendingRequestAsUnsupported) {
  serve(
      heads_after({{outgoing::Watcher{{protocol::watcher_responses::Error{"unknown variant"}}}}}));
  ConnectionPtr conn = connect();
  ReplyResult old = conn->request(test_support::get_head("w"));
  ASSERT_FALSE(old);
  EXPECT_TRUE(is_unsupported_error(old.error()));
  EXPECT_EQ(old.error().to_string(),
            "the Norle server could not read the request (unknown variant); it needs a newer "
            "Norle server");
}

::testing::AssertionResult is_answer(const WatcherReplyResult& got,
                                     const protocol::WatcherResponse& expected) {
  // A failed result holds no answer, so this must be checked before the dereference below.
  if (!got) return ::testing::AssertionFailure() << "error: " << got.error().to_string();
  if (*got != expected) {
    // The answer is printed as JSON so that a mismatch shows its fields in the test log.
    std::string text;
    json::to_compact(*got, text);
    return ::testing::AssertionFailure() << "another answer: " << text;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(BridgeSessionTest, WatcherRequestsAreAnsweredInTheOrderTheyWentOutPastPushedNotices) {
  namespace wq = protocol::watcher_requests;
  namespace wr = protocol::watcher_responses;
  // The get_head stays unanswered until the test answers it.
  TestServerOptions options = heads_after({std::vector<Outgoing>{}});
  // All three requests wait when the answers come, behind the third.
  options.script.watcher_answers = {
      {},
      {},
      {outgoing::Watcher{{wr::LeaseRenewed{2, 30}}}, outgoing::Watcher{{wr::Notification{"hi"}}},
       outgoing::Watcher{{wr::HeatmapSnapshot{}}}, outgoing::Watcher{{wr::Released{3}}},
       outgoing::Watcher{{wr::Error{"busy"}}}},
  };
  serve(std::move(options));
  ConnectionPtr conn = connect();
  // Pending during the whole exchange, this request is the one that would wrongly receive the
  // error "busy" if waiting watcher requests did not come first. It also shows that watcher
  // answers leave ordinary waiters alone.
  base::Result<PendingReply> head = conn->send(test_support::get_head("w"));
  ASSERT_TRUE(head);
  // Watcher requests have no ids, so their order is all that pairs them with answers. The first
  // request gets the renewed lease, the notification and the heatmap are passed over, and then
  // Released goes to the second and the error to the third.
  auto renew = conn->send_watcher_request({wq::RenewLease{30}});
  auto stop = conn->send_watcher_request({wq::Stop{}});
  auto status = conn->send_watcher_request({wq::QueryStatus{"src/a.rs"}});

  EXPECT_TRUE(is_answer(watcher_answer(std::move(renew)), {wr::LeaseRenewed{2, 30}}));
  EXPECT_TRUE(is_answer(watcher_answer(std::move(stop)), {wr::Released{3}}));
  // A refusal with a watcher request waiting is that request's answer.
  EXPECT_TRUE(is_answer(watcher_answer(std::move(status)), {wr::Error{"busy"}}));
  // The get_head was the first request to take an id, and the watcher requests take none, so its
  // reply carries id 1.
  ASSERT_TRUE(server_->send(test_server::reply(test_support::head_reply("w", 5)), 1));
  EXPECT_TRUE(is_reply(std::move(*head).wait(conn->settings().server_url, kPatience),
                       test_support::head_reply("w", 5)));

  const std::vector<std::string> texts = frames_of(server_->recording(), FrameKind::Text);
  // Three opening messages, the get_head and three watcher requests. The offset of 4 below skips
  // to the watcher requests, of which Stop has no fields and is therefore a bare JSON string.
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_THAT(std::vector<std::string>(texts.begin() + 4, texts.end()),
              testing::ElementsAre(R"({"RenewLease":{"lease_secs":30}})", R"("Stop")",
                                   R"({"QueryStatus":{"file_path":"src/a.rs"}})"));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_EQ(status_now(), base::RecvStatus::TimedOut);
}

TEST_F(BridgeSessionTest, AWaitingWatcherRequestGetsTheSessionsEnd) {
  TestServerOptions options;
  // The first Stop is met with a close and the second with silence, so the second is still waiting
  // when the handles go.
  options.script.watcher_answers = {{outgoing::Close{}}, {}};
  serve(std::move(options));
  ConnectionPtr conn = connect();
  WatcherReplyResult closed =
      watcher_answer(conn->send_watcher_request({protocol::watcher_requests::Stop{}}));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().to_string(), "the Norle server closed the connection");
  EXPECT_TRUE(is_unreachable_error(closed.error()));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  // The status item holds a short reason, while the waiter got a full error that callers can
  // recognise as unreachable.
  EXPECT_EQ(next_status(), ServerStatus{Disconnected{"closed by the server"}});

  // The next one opens a new session; the last handle goes while it waits,
  // once the session is up (the request may go out before the handshake's
  // answer is read).
  auto waiting = conn->send_watcher_request({protocol::watcher_requests::Stop{}});
  // Each session sends three opening texts and one Stop, so two sessions make 8.
  recorded_when([](const Recording& r) { return frames_of(r, FrameKind::Text).size() == 8; });
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  // The test and the fixture each hold a handle, and the connection stops when both are gone.
  conn.reset();
  conn_.reset();
  WatcherReplyResult dropped = watcher_answer(std::move(waiting));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().to_string(), "the server connection stopped");
  // The queue closes with nothing left in it: stopping from this side adds no Disconnected item.
  EXPECT_EQ(events_->recv_for(kPatience).status, base::RecvStatus::Closed);
}

// Binary input that ends the session: every waiter gets the bad reply or
// failed read, and Disconnected carries the cause alone.
TEST_F(BridgeSessionTest, BadFramesFromTheServerEndTheSession) {
  set_env("NORLE_PART_BYTES", "1024");  // a message limit of 16842752 bytes
  // A well-formed reply to request 1, so what is wrong in the second case is the order of its
  // parts and not their content.
  const std::string reply_text =
      R"({"Norle":{"id":1,"response":{"type":"head","workstream":"w","head":")" +
      std::string(64, '0') + R"(","seq":1}}})";
  const std::vector<std::string> parts = *protocol::split_into_part_frames(1, reply_text, 0, 40);
  struct Case {
    std::string name;
    std::string frame;
    std::string error;
    std::string reason;
  };
  // The 11-byte frame is built with its length because it contains zeros. The second case sends
  // the part numbered 1, counting from 0, before part 0 has come. The third is one byte over the
  // limit of 16842752.
  const std::vector<Case> cases = {
      {"11 bytes", std::string("NLR1\x02\0\0\0\0\0\0", 11),
       "bad reply from the Norle server: not a norle part frame", "not a norle part frame"},
      {"part out of order", parts[1],
       "bad reply from the Norle server: part 1/" + std::to_string(parts.size()) +
           " of message 1 out of order",
       "part 1/" + std::to_string(parts.size()) + " of message 1 out of order"},
      {"past the limit", std::string(16842753, 'x'),
       "connection to the Norle server failed: The WebSocket message exceeded the locally "
       "configured limit",
       "The WebSocket message exceeded the locally configured limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session is over after each case, so the next starts with a new server and connection,
    // where ids begin at 1 again and Connected is the first status.
    serve(heads_after({{outgoing::RawBinary{c.frame}}}));
    ConnectionPtr conn = connect();
    ReplyResult reply = conn->request(test_support::get_head("w"));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().to_string(), c.error);
    EXPECT_TRUE(is_unreachable_error(reply.error()));
    EXPECT_EQ(next_status(), ServerStatus{Connected{}});
    EXPECT_EQ(next_status(), ServerStatus{Disconnected{c.reason}});
  }
}

}  // namespace
}  // namespace norle::server
