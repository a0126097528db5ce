/*
 * Checks that a token's user name is asked for once and then read from the identity file.
 * Connections forward their commands to the test, and ask plays the server: it runs
 * whoami_identity on another thread, takes the request and replies. The cases cover several tokens
 * in one file, malformed files, replies that must not be stored and a file that cannot be written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/connection_errors.h"
#include "norle/server/server_connection.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using protocol::NorleResponse;
using test_support::read_text;
using test_support::write_text;

class IdentityTest : public test_support::ServerTest {
 protected:
  std::filesystem::path identity_file() const {
    return root_ / ".norle" / "server" / "identity.json";
  }

  // Every connection of a test uses the same root and so the same identity file, whatever its
  // token.
  ConnectionPtr connect(const std::string& token) {
    base::Result<ConnectionPtr> started =
        ServerConnection::start(settings(token), true, test_support::forwarding_task(log_));
    EXPECT_TRUE(started);
    return *started;
  }

  // whoami_identity on another thread, its request answered here.
  base::Result<std::string> ask(const ConnectionPtr& conn, ReplyResult answer) {
    // The call blocks until it is answered, so it runs apart from the thread that replies. Use
    // this only where a request is expected: with the name already in the file, no command would
    // come.
    std::future<base::Result<std::string>> asked =
        ask_async([&] { return conn->whoami_identity(); });
    NorleRequestCommand command = next_request();
    EXPECT_EQ(command.request, protocol::NorleRequest{protocol::requests::Whoami{}});
    deliver_reply(command.reply, std::move(answer));
    return asked.get();
  }

  static NorleResponse whoami(std::string user) {
    protocol::responses::Whoami who;
    who.user = std::move(user);
    who.repo = "r";
    return NorleResponse{std::move(who)};
  }
  // Must match how whoami_identity builds its keys, since the tests compare whole files.
  static std::string digest(const std::string& token) {
    return protocol::hash_bytes(token).to_hex();
  }
};

TEST_F(IdentityTest, IsCachedPerTokenDigestAndNeverHoldsTheToken) {
  ConnectionPtr first = connect("tok1");
  base::Result<std::string> user = ask(first, whoami("ada"));
  ASSERT_TRUE(user) << user.error().to_string();
  EXPECT_EQ(*user, "ada");
  // Compares the exact text: two spaces of indent and no line break at the end.
  EXPECT_EQ(read_text(identity_file()), "{\n  \"" + digest("tok1") + "\": \"ada\"\n}");

  user = first->whoami_identity();  // from the file: no request
  EXPECT_EQ(*user, "ada");
  // A new connection with the same token finds the name too, so the cache is in the file and not
  // in the connection.
  EXPECT_EQ(*connect("tok1")->whoami_identity(), "ada");
  EXPECT_TRUE(no_command_taken());

  ConnectionPtr second = connect("tok2");
  EXPECT_EQ(*ask(second, whoami("grace")), "grace");
  base::Result<std::map<std::string, std::string>> entries =
      json::from_bytes<std::map<std::string, std::string>>(read_text(identity_file()));
  ASSERT_TRUE(entries);
  // Adding the second token must keep the first one's entry, as the file is rewritten whole.
  EXPECT_EQ(*entries, (std::map<std::string, std::string>{{digest("tok1"), "ada"},
                                                          {digest("tok2"), "grace"}}));
  const std::string text = read_text(identity_file());
  EXPECT_EQ(text.find("tok1"), std::string::npos);
  EXPECT_EQ(text.find("tok2"), std::string::npos);
}

TEST_F(IdentityTest, AnUnreadableFileCountsAsEmptyAndIsReplaced) {
  std::filesystem::create_directories(identity_file().parent_path());
  // These contents do not parse as a map of strings: "[]" is no object, the value 1 is no string
  // and "{" is cut short. Writing the content anew in each round also removes the entry the round
  // before had cached, so a request is due every time.
  for (const char* content : {"[]", "{\"x\": 1}", "{", ""}) {
    write_text(identity_file(), content);
    EXPECT_EQ(*ask(connect("tok1"), whoami("ada")), "ada") << content;
    EXPECT_EQ(read_text(identity_file()), "{\n  \"" + digest("tok1") + "\": \"ada\"\n}") << content;
  }
}

TEST_F(IdentityTest, FailuresLeaveTheFileAlone) {
  ConnectionPtr conn = connect("tok1");
  // Ok is a valid response but not one to whoami, so the call fails and names the reply it got.
  base::Result<std::string> user = ask(conn, NorleResponse{protocol::responses::Ok{}});
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().to_string(), "unexpected reply to whoami from the Norle server: Ok");

  user = ask(conn, unreachable_error("could not reach the Norle server"));
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().to_string(), "could not reach the Norle server");
  // Both failures return before the write, so not even an empty file is created.
  EXPECT_FALSE(std::filesystem::exists(identity_file()));
}

TEST_F(IdentityTest, AFileThatCannotBeWrittenStillGivesTheName) {
  // With a regular file where the folder should be, identity.json can be neither read nor created,
  // and the write's error is ignored.
  write_text(root_ / ".norle" / "server", "not a folder");
  ConnectionPtr conn = connect("tok1");
  EXPECT_EQ(*ask(conn, whoami("ada")), "ada");
  EXPECT_EQ(*ask(conn, whoami("ada")), "ada") << "nothing was cached: the server is asked again";
}

}  // namespace
}  // namespace norle::server
