/*
 * Plays the server's side of the retry loop: send_async starts the call in the background, answer
 * takes each forwarded request and delivers a reply, and get() on the future collects the outcome.
 * Replies must be given in the order the loop sends, because the next attempt starts only after
 * the previous one is refused. The tests compare the whole error output, which checks the number
 * of retry lines as well as their wording.
 */
#include "retry.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "connection_errors.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using namespace std::chrono_literals;
using protocol::NorleResponse;
using test_support::error_reply;
using test_support::get_head;
using test_support::head_reply;

// A refusal that the loop repeats. The retryable flag alone decides that; the loop does not look
// at the code.
NorleResponse busy_reply(std::optional<std::string> error_id = std::nullopt) {
  protocol::ServerError busy;
  busy.code = protocol::ErrorCode::Conflict;
  busy.message = "busy";
  busy.retryable = true;
  busy.error_id = std::move(error_id);
  return {std::move(busy)};
}

// attempt is the number of the coming send, so the line after the first refusal says 2. id is
// inserted as given and must bring its own leading space and brackets.
std::string retry_line(std::string_view pause, int attempt, std::string_view id = "") {
  return "norle: the Norle server could not take the stitch right now: busy" + std::string(id) +
         "; sending it again in " + std::string(pause) + " (attempt " + std::to_string(attempt) +
         " of 3)\n";
}

class RetryTest : public test_support::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Doubling zero gives zero, so no test waits unless it sets another value before sending. The
    // setting is asked for at the start of each call.
    set_env("NORLE_RETRY_BACKOFF_MS", "0");
    conn_ = start_forwarding(false);
  }
  std::future<ReplyResult> send_async(std::uint64_t bytes = 0) {
    return ask_async(
        [this, bytes] { return send_with_retry(*conn_, "the stitch", get_head("main"), bytes); });
  }
  // Answers the next request, which must be the stitch's.
  void answer(NorleResponse reply) {
    NorleRequestCommand command = next_request();
    EXPECT_EQ(command.request, get_head("main"));
    command.reply.deliver(std::move(reply));
  }

  ConnectionPtr conn_;
};

TEST(FormatPauseTest, ShortFormWithoutDecimals) {
  struct Case {
    std::chrono::milliseconds pause;
    std::string_view text;
  };
  // The values sit on both sides of each change of form: 999ms is the last in milliseconds, 1499ms
  // rounds down and 1500ms rounds up.
  for (const Case& c : {Case{0ms, "0ns"}, Case{1ms, "1ms"}, Case{250ms, "250ms"},
                        Case{999ms, "999ms"}, Case{1000ms, "1s"}, Case{1499ms, "1s"},
                        Case{1500ms, "2s"}, Case{2000ms, "2s"}, Case{4000ms, "4s"}}) {
    EXPECT_EQ(format_pause(c.pause), c.text) << c.pause.count();
  }
}

TEST_F(RetryTest, ThreeRetryableRefusalsGiveTwoLinesAndTheFinalError) {
  // The pauses are 250 ms and then 500 ms. The third refusal ends the call with no further pause
  // or line.
  set_env("NORLE_RETRY_BACKOFF_MS", "250");
  std::future<ReplyResult> sent = send_async();
  answer(busy_reply("e1"));
  // This refusal has no id, so the second line must not carry over e1. The final error must name
  // e3, the id of the last refusal.
  answer(busy_reply());
  answer(busy_reply("e3"));
  ReplyResult got = sent.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(),
            "the Norle server could not take the stitch after 3 attempts (last error id e3); try "
            "again later: the Norle server refused: busy (error id e3)");
  EXPECT_EQ(sink_->err(), retry_line("250ms", 2, " (error id e1)") + retry_line("500ms", 3));
  EXPECT_TRUE(no_command_taken());
}

TEST_F(RetryTest, AReplyAfterARefusalIsReturned) {
  std::future<ReplyResult> sent = send_async();
  answer(busy_reply());
  answer(head_reply("main", 3));
  ReplyResult got = sent.get();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, head_reply("main", 3));
  EXPECT_EQ(sink_->err(), retry_line("0ns", 2));
}

TEST_F(RetryTest, OtherErrorsReturnAtOnceWithoutALine) {
  std::future<ReplyResult> refused = send_async();
  answer(error_reply("no such workstream"));
  ReplyResult got = refused.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "the Norle server refused: no such workstream");

  std::future<ReplyResult> lost = send_async();
  // Delivers a connection failure instead of a server reply, so as_server_error finds no refusal
  // to repeat.
  next_request().reply.deliver(unreachable_error("the Norle server closed the connection"));
  got = lost.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(is_unreachable_error(got.error()));

  // A repeat that fails otherwise ends the retries with that error.
  std::future<ReplyResult> then_lost = send_async();
  answer(busy_reply());
  next_request().reply.deliver(unreachable_error("gone"));
  got = then_lost.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "gone");
  // One line for all three calls together: the first two printed nothing, and the third printed
  // only after its busy reply.
  EXPECT_EQ(sink_->err(), retry_line("0ns", 2));
  EXPECT_TRUE(no_command_taken());
}

TEST_F(RetryTest, TheBatchGoesOnlyWithTheFirstAttempt) {
  PrefetchedReplies batch_replies;
  std::future<ReplyResult> sent = ask_async([&] {
    return send_with_retry_prefetching(*conn_, "the stitch", get_head("main"), 0,
                                       std::vector{get_head("extra")}, batch_replies);
  });
  answer(busy_reply());
  // The extra request is answered well here, but its reply must be dropped because the request it
  // travelled with was refused.
  NorleRequestCommand extra = next_request();
  EXPECT_EQ(extra.request, get_head("extra"));
  extra.reply.deliver(head_reply("extra", 1));
  answer(head_reply("main", 2));  // the second attempt: the request alone
  ReplyResult got = sent.get();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_TRUE(batch_replies.empty());
  // Had the second attempt carried the batch again, another request for extra would be waiting
  // here.
  EXPECT_TRUE(no_command_taken());

  // batch_replies is still empty from the first call, so the single pair counted below comes from
  // this one.
  std::future<ReplyResult> again = ask_async([&] {
    return send_with_retry_prefetching(*conn_, "the stitch", get_head("main"), 0,
                                       std::vector{get_head("extra")}, batch_replies);
  });
  answer(head_reply("main", 3));
  next_request().reply.deliver(head_reply("extra", 4));
  ASSERT_TRUE(again.get());
  ASSERT_EQ(batch_replies.size(), 1u);
  EXPECT_EQ(batch_replies[0].first, get_head("extra"));
  ASSERT_TRUE(batch_replies[0].second);
  EXPECT_EQ(*batch_replies[0].second, head_reply("extra", 4));
}

}  // namespace
}  // namespace norle::server
