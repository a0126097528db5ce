/*
 * Tests the prefetched replies of a connection whose server side is played by the test itself.
 * Replies are put in ahead of time, then requests are made and the test checks whether they
 * reached the server. A request log on disk gives a second view of what was really sent.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <utility>
#include <vector>

#include "connection_errors.h"
#include "norle/server/server_connection.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using protocol::NorleRequest;
using test_support::error_reply;
using test_support::get_head;
using test_support::head_reply;
using test_support::read_text;

class PrefetchedTest : public test_support::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Set before the connection starts, so the log path is in place whenever it is read.
    set_env("NORLE_REQUEST_LOG", (root_ / "requests.log").string());
    conn_ = start_forwarding();
  }
  // Asks on another thread and answers from here with `reply`.
  ReplyResult ask_server(NorleRequest request, protocol::NorleResponse reply) {
    // The request does not return until it is answered, so making it on this thread would keep the
    // delivery below from ever running.
    std::future<ReplyResult> asked = ask_async([&] { return conn_->request(std::move(request)); });
    next_request().reply.deliver(std::move(reply));
    return asked.get();
  }
  std::string request_log() const { return read_text(root_ / "requests.log"); }

  ConnectionPtr conn_;
};

TEST_F(PrefetchedTest, AKeptReplyAnswersEqualRequestsUntilCleared) {
  conn_->keep_prefetched(std::vector<NorleRequest>{get_head("main")},
                         std::vector<ReplyResult>{head_reply("main", 4)});
  // Two rounds show that answering does not use up the kept reply, for blocking and asynchronous
  // requests alike.
  for (int i = 0; i < 2; ++i) {
    ReplyResult got = conn_->request(get_head("main"));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, head_reply("main", 4));
    got = std::move(conn_->request_async(get_head("main"))).wait();
    EXPECT_EQ(*got, head_reply("main", 4));
  }
  // None of the four requests was handed on or logged.
  EXPECT_TRUE(no_command_taken());
  EXPECT_EQ(request_log(), "");

  conn_->clear_prefetched();
  EXPECT_EQ(conn_->take_prefetched(get_head("main")), std::nullopt);
  // The reply now says 5 instead of the kept 4, so it can only have come from the server.
  EXPECT_EQ(*ask_server(get_head("main"), head_reply("main", 5)), head_reply("main", 5));
  EXPECT_EQ(request_log(), "get_head\n");
}

// Mixes a good reply, a server error and a failed connection in one call; just the first may be
// kept.
TEST_F(PrefetchedTest, OnlyUsableRepliesAreKeptAndOnlyForTheirOwnRequest) {
  const std::vector<NorleRequest> requests = {get_head("a"), get_head("b"), get_head("c"),
                                              get_head("d")};
  std::vector<ReplyResult> results;
  results.emplace_back(head_reply("a", 1));
  results.emplace_back(error_reply("refused"));
  results.emplace_back(unreachable_error("the server connection stopped"));
  conn_->keep_prefetched(requests, results);  // "d" has no result: pairs end with the shorter list

  EXPECT_EQ(conn_->take_prefetched(get_head("a")), head_reply("a", 1));
  // The last two names differ from "a" by letter case and by a trailing space, showing that keys
  // are compared exactly.
  for (const char* ws : {"b", "c", "d", "A", "a "}) {
    EXPECT_EQ(conn_->take_prefetched(get_head(ws)), std::nullopt) << ws;
  }
  // An error reply was not kept: the same request goes to the server.
  EXPECT_EQ(*ask_server(get_head("b"), head_reply("b", 2)), head_reply("b", 2));

  // A later reply for the same request replaces the kept one.
  conn_->keep_prefetched_list(
      std::vector<std::pair<NorleRequest, ReplyResult>>{{get_head("a"), head_reply("a", 9)}});
  EXPECT_EQ(conn_->take_prefetched(get_head("a")), head_reply("a", 9));
}

}  // namespace
}  // namespace norle::server
