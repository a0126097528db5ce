/*
 * Checks how a connection learns its server's feature list and answers questions about it. The
 * fixture starts a connection whose commands land in the test's hands; load_answered runs
 * load_features on a second thread, takes the request it queues and replies to it. The cases cover
 * a list loaded once, refusals that count as an empty list, a missing answer that leaves the list
 * unknown, and a list the session stored before the answer came.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "connection_errors.h"
#include "norle/server/server_connection.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using protocol::NorleResponse;
using test_support::kPatience;

class FeaturesTest : public test_support::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    conn_ = start_forwarding();
  }
  // Runs load_features on another thread and answers its request here.
  bool load_answered(ReplyResult answer) {
    // load_features blocks until its request is answered, so it needs a thread of its own while
    // this one takes the command and replies. Waiting on the future before deliver_reply would
    // only run into the timeout.
    std::future<bool> loaded = ask_async([&] { return conn_->load_features(kPatience); });
    NorleRequestCommand command = next_request();
    EXPECT_EQ(command.request,
              (protocol::NorleRequest{protocol::requests::Capabilities{
                  .parts = true, .unavailable = true, .resolution_points = true}}));
    deliver_reply(command.reply, std::move(answer));
    return loaded.get();
  }

  ConnectionPtr conn_;
};

TEST_F(FeaturesTest, AreUnknownUntilAnsweredAndThenLoadedOnce) {
  EXPECT_FALSE(conn_->features_known());
  EXPECT_FALSE(conn_->has_feature("carried_drafts"));
  ASSERT_TRUE(load_answered(
      NorleResponse{protocol::responses::Capabilities{{"carried_drafts", "blob_pieces"}}}));
  EXPECT_TRUE(conn_->features_known());
  EXPECT_TRUE(conn_->has_feature("carried_drafts"));
  EXPECT_TRUE(conn_->supports("blob_pieces"));
  EXPECT_FALSE(conn_->supports("blob"));
  // Both supports calls go through load_features, which returns at once when the list is known, so
  // neither may have queued a request.
  EXPECT_TRUE(no_command_taken()) << "known features are not asked for again";
}

TEST_F(FeaturesTest, AnOldServersRefusalMakesThemKnownAndEmpty) {
  struct Case {
    const char* what;
    ReplyResult answer;
  };
  Case cases[] = {
      {"error reply", test_support::error_reply("unknown request")},
      {"unsupported", unsupported_error("it needs a newer Norle server")},
      {"another reply", NorleResponse{protocol::responses::Ok{}}},
  };
  for (Case& c : cases) {
    // Each case needs a new connection: once a list is known, even an empty one, load_features
    // sends nothing and next_request would have no command to take.
    conn_ = start_forwarding();
    EXPECT_TRUE(load_answered(std::move(c.answer))) << c.what;
    EXPECT_TRUE(conn_->features_known()) << c.what;
    EXPECT_FALSE(conn_->has_feature("carried_drafts")) << c.what;
    EXPECT_FALSE(conn_->has_feature("")) << c.what;
  }
}

TEST_F(FeaturesTest, NoAnswerLeavesThemUnknownAndTheNextCallAsksAgain) {
  EXPECT_FALSE(load_answered(unreachable_error("could not reach the Norle server")));
  EXPECT_FALSE(conn_->features_known());

  // The command taken next is destroyed without a reply, which must count as no answer, not as a
  // refusal: the list stays unknown and the load after it asks again.
  std::future<bool> supported = ask_async([&] { return conn_->supports("carried_drafts"); });
  { NorleRequestCommand dropped = next_request(); }  // the session ended unanswered
  EXPECT_FALSE(supported.get());
  EXPECT_FALSE(conn_->features_known());

  EXPECT_TRUE(load_answered(NorleResponse{protocol::responses::Capabilities{{"carried_drafts"}}}));
  EXPECT_TRUE(conn_->has_feature("carried_drafts"));
}

TEST_F(FeaturesTest, TheSessionsOwnListWinsOverALateAnswer) {
  base::Result<ConnectionPtr> started = ServerConnection::start(
      settings(), true,
      test_support::scripted_task(log_, [](ConnCommand&& command, test_support::TaskView& task) {
        // The capability announcement of the session is answered first.
        task.features->set({"blob_pieces"});
        // By now the session's list is set, so load_features's set_if_absent keeps "blob_pieces"
        // and drops the list in this reply.
        deliver_reply(std::get<NorleRequestCommand>(command).reply,
                      NorleResponse{protocol::responses::Capabilities{{"carried_drafts"}}});
      }));
  ASSERT_TRUE(started);
  EXPECT_TRUE((*started)->load_features(kPatience));
  EXPECT_TRUE((*started)->has_feature("blob_pieces"));
  EXPECT_FALSE((*started)->has_feature("carried_drafts"));
}

}  // namespace
}  // namespace norle::server
