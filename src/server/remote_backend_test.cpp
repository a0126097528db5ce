// The remote backend over a real connection to the test server: the
// identity, the setters, the caches it forgets, the operation log and the
// operations still answered locally.
#include "norle/server/remote_backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "connection_test_support.h"
#include "norle/json/json.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/test_support/error_text.h"

namespace norle::server {
namespace {

namespace fs = std::filesystem;
using norle::test_support::error_of;
using protocol::NorleResponse;
using test_server::FrameKind;
using test_server::TestServerOptions;
using test_support::frames_of;

NorleResponse whoami(std::string user) {
  protocol::responses::Whoami who;
  who.user = std::move(user);
  who.repo = "repo-1";
  return NorleResponse{std::move(who)};
}

// The text, or the error's.
std::string text_or_error(const base::Result<std::string>& result) {
  return result.ok() ? *result : "error: " + result.error().to_string();
}

// Holds one Repo on the test directory and at most one backend over it. The backend is optional
// because each test opens its own, after setting up the server it wants, if it wants one.
class RemoteBackendTest : public test_support::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    repo_ = std::make_shared<const store::Repo>(root_);
  }
  void TearDown() override {
    // The backend shares the connection, so it lets go before the base fixture takes down its own
    // parts.
    backend_.reset();
    ConnectionTest::TearDown();
  }

  RemoteBackend& open(std::string url) {
    // Opening again destroys the backend before it, so a reference returned earlier must not be
    // used after that.
    backend_.emplace(repo_, connect(std::move(url)));
    return *backend_;
  }
  RemoteBackend& open() { return open(server_url()); }

  std::size_t whoami_requests() const { return requests_of<protocol::requests::Whoami>().size(); }
  // Removing a file that is not there is no error for fs::remove, so this works whether or not an
  // identity was written.
  void forget_identity_file() const { fs::remove(root_ / ".norle/server/identity.json"); }

  std::shared_ptr<const store::Repo> repo_;
  std::optional<RemoteBackend> backend_;
};

TEST_F(RemoteBackendTest, TheIdentityIsAskedOnceAndAFailureIsNotKept) {
  TestServerOptions options;
  // The first whoami is refused and the second answered, so a backend that kept the failure would
  // never reach "ada".
  options.script.exchanges = {
      {"whoami", {test_server::reply(test_support::error_reply("no such token"))}},
      {"whoami", {test_server::reply(whoami("ada"))}},
  };
  serve(std::move(options));
  RemoteBackend& backend = open();
  EXPECT_EQ(text_or_error(backend.user()), "error: the Norle server refused: no such token");
  EXPECT_EQ(text_or_error(backend.user()), "ada");
  // One request for each call so far: the refusal was not kept, and the second call had to ask
  // again.
  EXPECT_EQ(whoami_requests(), 2u);

  // Kept in the object itself: neither the file nor forgetting the caches
  // makes it ask again.
  forget_identity_file();
  backend.forget_cached();
  EXPECT_EQ(text_or_error(backend.user()), "ada");
  EXPECT_EQ(whoami_requests(), 2u);
  EXPECT_TRUE(server_->recording().faults.empty());
}

TEST_F(RemoteBackendTest, DescribesItselfByTheServerAddressAndIsItsOwnRemoteSide) {
  RemoteBackend& backend = open("https://norle.example:8443/team/");
  EXPECT_EQ(backend.describe(), "server https://norle.example:8443/team/");
  const store::RepoBackend& as_interface = backend;
  // Goes through the interface, as a caller holding only a RepoBackend would to find out whether
  // there is a remote side; a local backend answers null.
  EXPECT_EQ(as_interface.as_remote(), &backend);
  EXPECT_EQ(store::LocalBackend(repo_).as_remote(), nullptr);

  EXPECT_FALSE(backend.allow_revert());
  backend.set_allow_revert(true);
  EXPECT_TRUE(backend.allow_revert());
  backend.set_allow_revert(false);
  EXPECT_FALSE(backend.allow_revert());
}

TEST_F(RemoteBackendTest, AllowedSecretsTravelWithEveryLaterRequest) {
  TestServerOptions options;
  options.fallback = [](const test_server::ReceivedRequest&) {
    return std::vector<test_server::Outgoing>{test_server::reply(test_support::head_reply("w", 7))};
  };
  serve(std::move(options));
  RemoteBackend& backend = open();
  backend.set_allowed_secrets({"a.env", "keys/b.pem"});
  ASSERT_TRUE(backend.connection()->request(test_support::get_head("w")));
  // An empty list replaces the earlier one rather than adding to it, so the second request carries
  // no allowSecret key at all.
  backend.set_allowed_secrets({});
  ASSERT_TRUE(backend.connection()->request(test_support::get_head("w")));

  const std::vector<std::string> texts = frames_of(server_->recording(), FrameKind::Text);
  // Guards the index below: with fewer than two frames, size() - 2 would wrap around, as it is
  // unsigned. The last two are taken, so earlier text frames do no harm.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2],
            R"({"Norle":{"id":1,"request":{"allowSecret":["a.env","keys/b.pem"],)"
            R"("type":"get_head","workstream":"w"}}})");
  EXPECT_EQ(texts.back(), R"({"Norle":{"id":2,"request":{"type":"get_head","workstream":"w"}}})");
}

TEST_F(RemoteBackendTest, ForgettingDropsTheConnectionsPrefetchedReplies) {
  RemoteBackend& backend = open("https://norle.example");
  const std::vector<protocol::NorleRequest> asked{test_support::get_head("w")};
  const std::vector<ReplyResult> answers{test_support::head_reply("w", 3)};
  backend.connection()->keep_prefetched(asked, answers);
  // Shows that the reply was really held; without this, the empty result after forgetting would
  // prove nothing.
  ASSERT_TRUE(backend.connection()->take_prefetched(asked[0]).has_value());
  backend.forget_cached();
  EXPECT_FALSE(backend.connection()->take_prefetched(asked[0]).has_value());
}

// No server is started for this test, so the entries have to come from the checkout.
TEST_F(RemoteBackendTest, TheOperationLogIsTheCheckoutsOwn) {
  RemoteBackend& backend = open("https://norle.example");
  const store::Actor actor{"ada", "laptop", protocol::AgentInfo{"bot", "m1"}};
  const protocol::oplog::Action action{protocol::oplog::Action::WorkstreamRestored{"main"}};
  base::Result<protocol::oplog::OpLogEntry> first = backend.append_oplog(actor, action);
  ASSERT_TRUE(first) << first.error().to_string();
  base::Result<protocol::oplog::OpLogEntry> second = backend.append_oplog(actor, action);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(first->actor, "ada");
  EXPECT_EQ(first->session, "laptop");
  EXPECT_EQ(first->agent, actor.agent);
  // The second entry points back to the first, so appending has to find the log's latest entry.
  EXPECT_EQ(second->prev, first->id);

  const std::vector<protocol::oplog::OpLogEntry> expected{*first, *second};
  EXPECT_EQ(error_of(backend.read_oplog()), "(ok)");
  EXPECT_EQ(backend.read_oplog().value(), expected);
  EXPECT_EQ(store::LocalBackend(repo_).read_oplog().value(), expected);
}

TEST_F(RemoteBackendTest, AnUnexpectedReplyIsQuotedByItsFirst200Characters) {
  // The two-byte "é" sits near the cut, so counting bytes instead of characters would end the
  // quote a byte early.
  const NorleResponse reply =
      test_support::error_reply(std::string(150, 'x') + "\xC3\xA9" + std::string(300, 'y'));
  std::string compact;
  json::to_compact(reply, compact);
  const std::size_t head = compact.find('x');
  // Keeps the count of "y" below from wrapping: with head at 49 it is 200 - 49 - 151 = 0, and at
  // 50 it would be negative.
  ASSERT_LT(head, 50u);
  // head + 150 "x" + "é" + the "y" that fill 200 characters.
  const std::string quoted = compact.substr(0, head) + std::string(150, 'x') + "\xC3\xA9" +
                             std::string(200 - head - 151, 'y');
  EXPECT_EQ(unexpected_reply_error(reply).to_string(),
            "unexpected reply from the Norle server: " + quoted);

  // A reply shorter than 200 characters is quoted whole, with nothing added.
  const NorleResponse short_reply{protocol::responses::Ok{}};
  std::string short_text;
  json::to_compact(short_reply, short_text);
  EXPECT_EQ(unexpected_reply_error(short_reply).to_string(),
            "unexpected reply from the Norle server: " + short_text);
}

}  // namespace
}  // namespace norle::server
