// Listing suggestions through the test server: the filters as sent, the
// records in the server's order, and a reply of another kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection_test_support.h"
#include "norle/json/json.h"
#include "norle/server/remote_backend.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::ItemState;
using protocol::NorleResponse;

// Each record gets a new id, so comparing whole lists also checks which record stands where.
protocol::SuggestionRecord suggestion(std::string author) {
  protocol::SuggestionRecord record;
  record.suggestion.id = base::Uuid::new_v4();
  record.suggestion.workstream = "main";
  record.suggestion.author = std::move(author);
  record.suggestion.owner = "owner-1";
  record.suggestion.state.v = protocol::SuggestionState::Pending{};
  return record;
}

class ListSuggestionsTest : public test_support::ConnectionTest {
 protected:
  // The backend holds a connection to the test server, so it is released before the base class
  // tears down.
  void TearDown() override {
    backend_.reset();
    ConnectionTest::TearDown();
  }
  // The server has to be running before connect() is called, which is why backend_ is an optional
  // filled in last. The returned reference is valid until backend_ is reset or filled again.
  RemoteBackend& open_with(test_server::Script script) {
    test_server::TestServerOptions options;
    options.script = std::move(script);
    serve(std::move(options));
    repo_ = std::make_shared<const store::Repo>(root_);
    backend_.emplace(repo_, connect());
    return *backend_;
  }
  std::vector<rq::ListSuggestions> listings_sent() const {
    return requests_of<rq::ListSuggestions>();
  }

  std::shared_ptr<const store::Repo> repo_;
  std::optional<RemoteBackend> backend_;
};

TEST_F(ListSuggestionsTest, SendsTheFiltersGivenAndKeepsTheServersOrder) {
  // "zed" before "amy" is not alphabetical, so sorting by author would break the comparison.
  const std::vector<protocol::SuggestionRecord> items = {suggestion("zed"), suggestion("amy")};
  test_server::Script script;
  // One exchange for each call, in order: the first returns two records, the second none.
  script.exchanges.push_back(
      {"list_suggestions", {test_server::reply(NorleResponse{rs::Suggestions{items}})}});
  script.exchanges.push_back(
      {"list_suggestions", {test_server::reply(NorleResponse{rs::Suggestions{}})}});
  RemoteBackend& backend = open_with(std::move(script));

  base::Result<std::vector<protocol::SuggestionRecord>> listed =
      backend.list_suggestions("main", std::nullopt, "user-1", ItemState::Pending);
  ASSERT_TRUE(listed.ok()) << listed.error().to_string();
  EXPECT_EQ(*listed, items);
  base::Result<std::vector<protocol::SuggestionRecord>> none =
      backend.list_suggestions(std::nullopt, "owner-1", std::nullopt, std::nullopt);
  ASSERT_TRUE(none.ok()) << none.error().to_string();
  // An empty listing is a success with no items, not an error.
  EXPECT_TRUE(none->empty());

  // Two calls with different filters set show that each argument lands in its own field and that
  // the unset ones stay nullopt.
  const std::vector<rq::ListSuggestions> expected = {
      {"main", std::nullopt, "user-1", ItemState::Pending},
      {std::nullopt, "owner-1", std::nullopt, std::nullopt}};
  EXPECT_EQ(listings_sent(), expected);
  EXPECT_TRUE(server_->recording().faults.empty());
}

TEST_F(ListSuggestionsTest, AnotherKindOfReplyIsUnexpectedAndAnErrorReplyAnError) {
  test_server::Script script;
  // A valid reply, but of a kind that does not answer list_suggestions, so the backend itself has
  // to turn it down.
  script.exchanges.push_back(
      {"list_suggestions", {test_server::reply(NorleResponse{rs::DraftSaved{"main", 3}})}});
  script.exchanges.push_back(
      {"list_suggestions", {test_server::reply(test_support::error_reply("no such user"))}});
  RemoteBackend& backend = open_with(std::move(script));

  base::Result<std::vector<protocol::SuggestionRecord>> odd =
      backend.list_suggestions(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(odd.ok());
  // The error quotes the whole reply as JSON, so the text is compared exactly.
  EXPECT_EQ(
      odd.error().to_string(),
      R"(unexpected reply from the Norle server: {"type":"draft_saved","workstream":"main","rev":3})");
  // The same backend is used again: an unexpected reply does not stop the next request from being
  // answered.
  base::Result<std::vector<protocol::SuggestionRecord>> refused =
      backend.list_suggestions(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.ok());
  // Only the server's own message is checked, not the wording around it.
  EXPECT_NE(refused.error().to_string().find("no such user"), std::string::npos)
      << refused.error().to_string();
}

}  // namespace
}  // namespace norle::server
