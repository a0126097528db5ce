/*
 * Tests the request calls, mostly with the test itself playing the connection's task: it takes the
 * queued commands, checks them and delivers replies by hand. Calls that block therefore run on
 * another thread through ask_async, while the main thread answers. The request log goes to a file
 * in the test directory, so the lines written can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "connection_errors.h"
#include "norle/server/server_connection.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using namespace std::chrono_literals;
using protocol::NorleRequest;
using protocol::NorleResponse;
using test_support::error_reply;
using test_support::get_head;
using test_support::head_reply;
using test_support::kPatience;
using test_support::read_text;

class RequestsTest : public test_support::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    set_env("NORLE_REQUEST_LOG", (root_ / "requests.log").string());
  }
  std::string request_log() const { return read_text(root_ / "requests.log"); }
};

TEST(RequestTimeoutTest, GrowsByTenSecondsPerWholeMebibyte) {
  struct Case {
    std::uint64_t bytes;
    std::chrono::seconds timeout;
  };
  // 1048575 and 1048576 lie on either side of the first whole MiB, so a partial one is shown to
  // add nothing.
  for (const Case& c :
       {Case{0, 140s}, Case{1048575, 140s}, Case{1048576, 150s}, Case{10485761, 240s}}) {
    EXPECT_EQ(sized_timeout(c.bytes), c.timeout) << c.bytes;
  }
  // The largest size must still give a long positive timeout, not one that has wrapped around.
  EXPECT_GT(sized_timeout(std::numeric_limits<std::uint64_t>::max()), std::chrono::hours(24 * 365));
}

TEST(RequestTypeNameTest, IsTheRequestsTag) {
  EXPECT_EQ(request_type_name(get_head("w")), "get_head");
  EXPECT_EQ(request_type_name(NorleRequest{protocol::requests::Subscribe{}}), "subscribe");
  EXPECT_EQ(request_type_name(NorleRequest{protocol::requests::GetDraft{}}), "get_draft");
}

TEST_F(RequestsTest, ARequestCarriesItsSecretsAndGetsItsReply) {
  ConnectionPtr conn = start_forwarding();
  conn->set_allowed_secrets({"a", "b"});
  std::future<ReplyResult> asked = ask_async([&] { return conn->request(get_head("main")); });
  // Waits for the command that the blocked call has queued; its reply cannot come before the one
  // delivered below.
  NorleRequestCommand command = next_request();
  EXPECT_EQ(command.request, get_head("main"));
  EXPECT_EQ(command.allow_secret, (std::vector<std::string>{"a", "b"}));
  deliver_reply(command.reply, head_reply("main", 7));
  ReplyResult got = asked.get();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, head_reply("main", 7));
  EXPECT_EQ(request_log(), "get_head\n");

  // A queued command keeps its copy; the next one carries the new list.
  ASSERT_TRUE(conn->send(get_head("queued")));
  conn->set_allowed_secrets({});
  ASSERT_TRUE(conn->send(get_head("later")));
  NorleRequestCommand queued = next_request();
  EXPECT_EQ(queued.request, get_head("queued"));
  EXPECT_EQ(queued.allow_secret, (std::vector<std::string>{"a", "b"}));
  NorleRequestCommand later = next_request();
  EXPECT_EQ(later.request, get_head("later"));
  EXPECT_EQ(later.allow_secret, std::vector<std::string>{});
}

// Two kinds of failure must stay apart: a refusal is an answer from the server, with its code
// kept, while an error delivered by the task tells of a lost connection and carries no server
// error.
TEST_F(RequestsTest, RefusalsAndTaskErrorsComeBackAsErrors) {
  ConnectionPtr conn = start_forwarding();
  std::future<ReplyResult> refused = ask_async([&] { return conn->request(get_head("gone")); });
  next_request().reply.deliver(error_reply("no such workstream"));
  ReplyResult got = refused.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "the Norle server refused: no such workstream");
  EXPECT_EQ(server_error_code(got.error()), protocol::ErrorCode::NotFound);
  EXPECT_FALSE(is_unreachable_error(got.error()));

  std::future<ReplyResult> lost = ask_async([&] { return conn->request(get_head("main")); });
  next_request().reply.deliver(unreachable_error("the Norle server closed the connection"));
  got = lost.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "the Norle server closed the connection");
  EXPECT_TRUE(is_unreachable_error(got.error()));
  EXPECT_EQ(as_server_error(got.error()), nullptr);
}

// Leaving the inner braces destroys the command and with it the sender, which closes the channel.
// A blocking wait and an async one report that differently.
TEST_F(RequestsTest, ASessionDroppedWithoutAnAnswer) {
  ConnectionPtr conn = start_forwarding();
  // Blocking waits see the closed channel at once, as a timeout; they do
  // not wait out their deadline (which here is beyond any test's life).
  std::future<ReplyResult> blocking = ask_async([&] {
    return conn->request_sized(get_head("main"), std::numeric_limits<std::uint64_t>::max());
  });
  { NorleRequestCommand dropped = next_request(); }
  ReplyResult got = blocking.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(),
            "timed out waiting for the Norle server at https://norle.example");
  EXPECT_TRUE(is_unreachable_error(got.error()));

  AsyncReply async = conn->request_async(get_head("main"));
  { NorleRequestCommand dropped = next_request(); }
  got = std::move(async).wait();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "the server connection stopped");
  EXPECT_TRUE(is_unreachable_error(got.error()));
}

TEST_F(RequestsTest, AnAsyncRequestIsQueuedAtOnceAndAnsweredLater) {
  ConnectionPtr conn = start_forwarding();
  // Needs no other thread, as the call returns once the command is queued.
  AsyncReply async = conn->request_async(NorleRequest{protocol::requests::RenewLeases{}});
  NorleRequestCommand command = next_request();
  EXPECT_EQ(command.request, NorleRequest{protocol::requests::RenewLeases{}});
  protocol::responses::Renewed renewed;
  renewed.renewed = 2;
  deliver_reply(command.reply, NorleResponse{renewed});
  ReplyResult got = std::move(async).wait();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, NorleResponse{renewed});
  EXPECT_EQ(request_log(), "renew_leases\n");
}

TEST_F(RequestsTest, WithTheTaskEndedEveryRequestFailsAtOnce) {
  base::Result<ConnectionPtr> started =
      ServerConnection::start(settings(), true, test_support::ended_task(log_));
  ASSERT_TRUE(started);
  ConnectionPtr conn = *started;
  // The calls below count only once the task is gone, so that is confirmed first.
  expect_task_ended();
  EXPECT_FALSE(conn->is_open());

  const std::string stopped = "the server connection stopped";
  // ASSERT_FALSE returns from the lambda alone, so a failed check does not stop the ones after it.
  auto expect_stopped = [&](const ReplyResult& got, const char* what) {
    ASSERT_FALSE(got) << what;
    EXPECT_EQ(got.error().to_string(), stopped) << what;
    EXPECT_TRUE(is_unreachable_error(got.error())) << what;
  };
  // The text also shows where the call failed: a blocking wait on a closed channel would speak of
  // a timeout, so the command was refused on queueing.
  expect_stopped(conn->request(get_head("main")), "request");
  expect_stopped(conn->request_within(get_head("main"), kPatience), "request_within");
  expect_stopped(conn->request_async(get_head("main")).wait(), "request_async");
  for (const ReplyResult& got : conn->request_all({get_head("a"), get_head("b")})) {
    expect_stopped(got, "request_all");
  }
  base::Result<PendingReply> sent = conn->send(get_head("main"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), stopped);
  base::Result<PendingReply> piece = conn->send_blob_piece(protocol::Hash{}, 0, "bytes");
  ASSERT_FALSE(piece);
  EXPECT_EQ(piece.error().to_string(), stopped);
  conn->reconnect();  // nothing to report
}

// With the kept reply in use, only a and c are sent and get 10 and 11, while b keeps its 2.
// Without it, all three are sent, so b gets 11 and c moves on to 12.
TEST_F(RequestsTest, ABatchQueuesEverythingBeforeItWaitsAndSkipsPrefetchedReplies) {
  ConnectionPtr conn = start_forwarding();
  conn->keep_prefetched_list(
      std::vector<std::pair<NorleRequest, ReplyResult>>{{get_head("b"), head_reply("b", 2)}});

  struct Case {
    bool use_prefetched;
    std::vector<std::string> sent;
    std::string logged;
  };
  for (const Case& c : {Case{true, {"a", "c"}, "get_head + get_head\n"},
                        Case{false, {"a", "b", "c"}, "get_head + get_head + get_head\n"}}) {
    // Starts each pass with no log, so the comparison sees that pass alone.
    std::filesystem::remove(root_ / "requests.log");
    std::future<std::vector<ReplyResult>> batch = ask_async([&] {
      return conn->request_all_within({get_head("a"), get_head("b"), get_head("c")}, kPatience,
                                      c.use_prefetched);
    });
    // Every command arrives before any is answered.
    std::vector<NorleRequestCommand> commands;
    // A batch that waited for the first reply before sending the next request would fail here,
    // since nothing has been answered yet.
    for (std::size_t i = 0; i < c.sent.size(); ++i) commands.push_back(next_request());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      const std::string& ws =
          std::get<protocol::requests::GetHead>(commands[i].request.v).workstream;
      EXPECT_EQ(ws, c.sent[i]);
      deliver_reply(commands[i].reply, head_reply(ws, 10 + i));
    }
    std::vector<ReplyResult> results = batch.get();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(*results[0], head_reply("a", 10));
    EXPECT_EQ(*results[1], c.use_prefetched ? head_reply("b", 2) : head_reply("b", 11));
    EXPECT_EQ(*results[2], head_reply("c", c.use_prefetched ? 11 : 12));
    EXPECT_EQ(request_log(), c.logged);
    EXPECT_TRUE(no_command_taken());
  }
}

// The unanswered request stands first, so it uses up the whole second. The replies for b and c
// arrived meanwhile and must still be returned, although the shared deadline has passed when their
// turn comes.
TEST_F(RequestsTest, ABatchDeadlinePassingLeavesTheRepliesThatCame) {
  // Keeping the command keeps its sender alive; if it were destroyed, the channel would close and
  // the wait would end before the deadline. The task fills this by reference, so it has to outlive
  // the task.
  std::vector<NorleRequestCommand> held;  // never answered, kept open
  base::Result<ConnectionPtr> started = ServerConnection::start(
      settings(), true,
      test_support::scripted_task(log_, [&held](ConnCommand&& command, test_support::TaskView&) {
        auto& request = std::get<NorleRequestCommand>(command);
        const std::string ws = std::get<protocol::requests::GetHead>(request.request.v).workstream;
        if (ws == "slow") {
          held.push_back(std::move(request));
        } else {
          deliver_reply(request.reply, head_reply(ws, 1));
        }
      }));
  ASSERT_TRUE(started);
  // Moved rather than copied, so that the reset below gives up the last share held by this test.
  ConnectionPtr conn = std::move(*started);
  std::vector<ReplyResult> results =
      conn->request_all_within({get_head("slow"), get_head("b"), get_head("c")}, 1s, true);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_FALSE(results[0]);
  EXPECT_EQ(results[0].error().to_string(),
            "timed out waiting for the Norle server at https://norle.example");
  EXPECT_EQ(*results[1], head_reply("b", 1));
  EXPECT_EQ(*results[2], head_reply("c", 1));
  // Dropping the connection ends the task before held and the lambda's reference to it go away.
  conn.reset();
  expect_task_ended();  // the task has let go of `held` by now
}

// The kept reply has number 1 and the delivered one 2, so getting 2 proves that send does not use
// what was prefetched.
TEST_F(RequestsTest, SendAndBlobPiecesSkipPrefetchedRepliesAndTheLog) {
  ConnectionPtr conn = start_forwarding();
  conn->keep_prefetched_list(
      std::vector<std::pair<NorleRequest, ReplyResult>>{{get_head("main"), head_reply("main", 1)}});

  base::Result<PendingReply> sent = conn->send(get_head("main"));
  ASSERT_TRUE(sent);
  NorleRequestCommand command = next_request();
  deliver_reply(command.reply, head_reply("main", 2));
  ReplyResult got = std::move(*sent).wait(conn->settings().server_url, kPatience);
  EXPECT_EQ(*got, head_reply("main", 2));

  protocol::Hash blob;
  blob.bytes[0] = 0xab;
  // The length is given because the data starts with a zero byte; from the literal alone the
  // string would be empty.
  base::Result<PendingReply> piece = conn->send_blob_piece(blob, 3, std::string("\0\1", 2));
  ASSERT_TRUE(piece);
  ConnCommand taken = next_command();
  auto* sent_piece = std::get_if<BlobPieceCommand>(&taken);
  ASSERT_NE(sent_piece, nullptr);
  EXPECT_EQ(sent_piece->hash, blob);
  EXPECT_EQ(sent_piece->index, 3u);
  EXPECT_EQ(sent_piece->bytes, std::string("\0\1", 2));
  deliver_reply(sent_piece->reply, NorleResponse{protocol::responses::BlobPieceStored{}});
  got = std::move(*piece).wait(conn->settings().server_url, kPatience);
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::holds_alternative<protocol::responses::BlobPieceStored>(got->v));
  // This one line comes from send; the blob piece adds none.
  EXPECT_EQ(request_log(), "get_head\n");
}

}  // namespace
}  // namespace norle::server
