/*
 * Checks how user ids become display labels and when the resolver asks the server for names. The
 * fixture tests plant a users.json cache or let the resolver write one, open resolvers on the same
 * root, and look at which commands reached the test connection. A lookup that asks waits for its
 * reply, so the helper runs it on another thread while the test thread plays the server.
 */
#include "norle/server/user_names.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "connection_errors.h"
#include "norle/base/time.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using protocol::NorleRequest;
using protocol::NorleResponse;
using test_support::read_text;
using test_support::write_text;

NorleResponse names_reply(std::map<std::string, std::string, std::less<>> users) {
  return {protocol::responses::UserNames{.users = std::move(users)}};
}

class NamesTest : public test_support::ServerTest {
 protected:
  std::filesystem::path users_file() const { return root_ / ".norle" / "server" / "users.json"; }
  // A cache file holding `id` named `name`, learned `age` seconds ago.
  void write_cache(std::string_view id, std::string_view name, std::int64_t age) {
    std::filesystem::create_directories(users_file().parent_path());
    const std::int64_t at = base::Timestamp::now().unix_seconds() - age;
    // The id and name are pasted in without JSON escaping, so they must not contain quotes or
    // backslashes. An entry is an array of the name and the Unix second it was learned.
    write_text(users_file(), R"({"names":{")" + std::string(id) + R"(":[")" + std::string(name) +
                                 R"(",)" + std::to_string(at) + "]}}");
  }
  // Resolves `id` on another thread and answers its one request.
  std::optional<std::string> resolve_answered(Names& names, std::string_view id,
                                              ReplyResult answer) {
    // The lambda holds `names` by reference and `id` as a view; the get() at the end waits for it,
    // so both outlive the lookup.
    std::future<std::optional<std::string>> got =
        ask_async([&names, id] { return names.resolve(id); });
    NorleRequestCommand asked = next_request();
    // EXPECT goes on after a mismatch, so the reply is still delivered and the waiting thread can
    // end.
    EXPECT_EQ(asked.request, NorleRequest{protocol::requests::UserNames{.ids = {std::string(id)}}});
    asked.reply.deliver(std::move(answer));
    return got.get();
  }
};

TEST(FormatLabelTest, NameWithTheIdsFirstEightCharacters) {
  struct Case {
    std::string_view id;
    std::optional<std::string_view> name;
    std::string_view label;
  };
  // The cut counts characters, not bytes: "äöüßéèêëx" is nine characters in seventeen bytes and
  // keeps eight characters. A missing name, an empty one or one equal to the id gives the whole
  // id, uncut.
  const Case cases[] = {
      {"u-0123456789", "Ada", "Ada (u-012345)"}, {"short", "Ada", "Ada (short)"},
      {"äöüßéèêëx", "Ada", "Ada (äöüßéèêë)"},    {"u-0123456789", std::nullopt, "u-0123456789"},
      {"u-0123456789", "", "u-0123456789"},      {"u-0123456789", "u-0123456789", "u-0123456789"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names::format_label(c.id, c.name), c.label) << c.id;
}

TEST_F(NamesTest, ANameYoungerThanADayIsNotAskedAbout) {
  // One second short of the 86400 seconds in a day; the next test uses one second more.
  write_cache("u1", "Ada", 86399);
  ConnectionPtr conn = start_forwarding(false);
  Names names = Names::open(conn, root_ / ".norle");
  EXPECT_EQ(names.display("u1"), "Ada (u1)");
  EXPECT_TRUE(no_command_taken());
}

TEST_F(NamesTest, AnOlderNameIsAskedOnceAndShownMeanwhileWhenTheAskFails) {
  write_cache("u1", "Ada", 86401);
  ConnectionPtr conn = start_forwarding(false);
  Names names = Names::open(conn, root_ / ".norle");
  // The failed ask does not discard the outdated name: resolve falls back to "Ada".
  EXPECT_EQ(resolve_answered(names, "u1", unreachable_error("gone")), "Ada");
  // Unable from now on: nothing more is asked, unknown ids are bare.
  EXPECT_EQ(names.display("u1"), "Ada (u1)");
  EXPECT_EQ(names.display("u2-long-id"), "u2-long-id");
  EXPECT_TRUE(no_command_taken());
}

TEST_F(NamesTest, LearnedNamesAreWrittenAndReadByTheNextResolver) {
  ConnectionPtr conn = start_forwarding(false);
  {
    // This resolver ends with the block, so the next one has to get the names from the file.
    Names names = Names::open(conn, root_ / ".norle");
    EXPECT_EQ(resolve_answered(names, "u1", names_reply({})), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(users_file()));  // nothing learned, nothing written
    EXPECT_EQ(resolve_answered(names, "u2", names_reply({{"u2", "Bob"}, {"u3", "Cy"}})), "Bob");
    // u1 was asked already, u3 came with u2's answer.
    EXPECT_EQ(names.display("u1"), "u1");
    EXPECT_EQ(names.display("u3"), "Cy (u3)");
    EXPECT_TRUE(no_command_taken());
  }
  const std::string text = read_text(users_file());
  // Thirty characters end inside the indentation of the array's first entry, which pins the layout
  // and the key order but not the changing time.
  EXPECT_EQ(text.substr(0, 30), "{\n  \"names\": {\n    \"u2\": [\n   ");
  Names next = Names::open(conn, root_ / ".norle");
  EXPECT_EQ(next.display("u2"), "Bob (u2)");
  EXPECT_EQ(next.display("u3"), "Cy (u3)");
  EXPECT_TRUE(no_command_taken());
}

TEST_F(NamesTest, AnotherReplyKindStopsAsking) {
  ConnectionPtr conn = start_forwarding(false);
  Names names = Names::open(conn, root_ / ".norle");
  // A valid reply of the wrong kind counts like a failed ask, so u2 is not asked about either.
  EXPECT_EQ(resolve_answered(names, "u1", test_support::head_reply("main", 1)), std::nullopt);
  EXPECT_EQ(names.display("u2"), "u2");
  EXPECT_TRUE(no_command_taken());
}

TEST_F(NamesTest, WithoutServerAndWithABrokenFileEveryLabelIsTheId) {
  std::filesystem::create_directories(users_file().parent_path());
  write_text(users_file(), "{\"names\": [1");
  Names broken(nullptr, users_file());
  EXPECT_EQ(broken.display("u1"), "u1");
  Names none = Names::without_server();
  EXPECT_EQ(none.display("u1"), "u1");
  EXPECT_TRUE(no_command_taken());
  // The unreadable file is left byte for byte as it was, not replaced by an empty cache.
  EXPECT_EQ(read_text(users_file()), "{\"names\": [1");
}

}  // namespace
}  // namespace norle::server
