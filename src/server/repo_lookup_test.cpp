/*
 * Runs resolve_repo_id against small HTTP servers on this machine and checks the id or the error
 * text it gives. The fixture sets up a checkout whose remote gives the key Org/Repo; a test then
 * adjusts the environment or the configuration, resolves, and looks at the requests the servers
 * received, the configuration file and the messages printed.
 */
#include "repo_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connection_errors.h"
#include "http_test_server.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using test_support::HttpTestServer;
using test_support::read_text;
using test_support::write_text;

class RepoLookupTest : public test_support::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    write_config(R"({"repo": "https://git.example/Org/Repo.git"})");
    // Nothing listens there: a test that reaches the platform by mistake fails.
    set_env("NORLE_PLATFORM_URL", "http://127.0.0.1:1/");
  }
  std::filesystem::path config_file() const { return root_ / ".norle" / "config.json"; }
  void write_config(std::string_view text) { write_text(config_file(), text); }
  base::Result<std::string> resolve(std::string token = "tok1") {
    return resolve_repo_id(settings(std::move(token)));
  }
};

TEST_F(RepoLookupTest, IdsSetOrCachedAndTheRefusalsBeforeAnyRequest) {
  // One character over the limit; the second row below shows that 128 are still accepted.
  const std::string long_id(129, 'a');
  struct Case {
    std::optional<std::string> env_id;
    std::string config;
    std::string token;
    std::string want;  // the id, or the error text
  };
  // The rows follow the order in which sources are tried. The cached id comes with an empty token
  // and still succeeds, while the same remote without a cache is refused for lack of a login. The
  // fixture's platform address has no listener, so a row that went on to ask would give another
  // text.
  const Case cases[] = {
      {"r-1_A", R"({})", "tok1", "r-1_A"},
      {std::string(128, 'b'), R"({})", "tok1", std::string(128, 'b')},
      {long_id, R"({})", "tok1",
       "Invalid repo id '" + long_id + "' (NORLE_REPO_ID / repo_id in .norle/config.json)"},
      {"a.b", R"({})", "tok1",
       "Invalid repo id 'a.b' (NORLE_REPO_ID / repo_id in .norle/config.json)"},
      {std::nullopt, R"({"repo_id": "from-file"})", "tok1", "from-file"},
      {std::nullopt, R"({})", "tok1",
       "This checkout names no repository: set \"repo_id\" (or a remote) in .norle/config.json, "
       "or NORLE_REPO_ID."},
      {std::nullopt,
       R"({"repo": "https://git.example/Org/Repo.git", "repo_ids": {"Org/Repo": "c-9"}})", "",
       "c-9"},
      {std::nullopt, R"({"repo": "https://git.example/Org/Repo.git"})", "",
       "Cannot resolve repository 'Org/Repo' without a login. Run 'norle login' first."},
  };
  for (const Case& c : cases) {
    // The else branch matters: an id left from the row before would win over the configuration of
    // this one.
    if (c.env_id)
      set_env("NORLE_REPO_ID", *c.env_id);
    else
      unset_env("NORLE_REPO_ID");
    write_config(c.config);
    base::Result<std::string> got = resolve(c.token);
    EXPECT_EQ(got ? *got : got.error().to_string(), c.want) << c.config;
  }
  EXPECT_EQ(sink_->err(), "");
}

// The entries are read in order: x-1 has another slug, the next has no id, the third has a null
// id, and r-42 matches when case is ignored. r-43 has the exact spelling but comes later, so it is
// not used.
TEST_F(RepoLookupTest, TheFirstMatchingSlugWithAnIdIsTakenAndCached) {
  HttpTestServer platform({HttpTestServer::reply(
      "200 OK", R"({"user":"ann","repoRefs":[{"id":"x-1","slug":"Org/Other"},{"slug":"org/repo"},)"
                R"({"id":null,"slug":"ORG/REPO"},{"id":"r-42","slug":"oRG/rEPO","extra":1},)"
                R"({"id":"r-43","slug":"Org/Repo"}]})")});
  // The extra slashes must be trimmed, or the request line checked below would not start with a
  // single /api/whoami path.
  set_env("NORLE_PLATFORM_URL", platform.url() + "//");
  base::Result<std::string> got = resolve();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, "r-42");
  const std::vector<std::string> asked = platform.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].starts_with("GET /api/whoami HTTP/1.1\r\n")) << asked[0];
  EXPECT_NE(asked[0].find("\r\nAuthorization: Bearer tok1\r\n"), std::string::npos) << asked[0];
  // Stored under the checkout's own spelling of the key, not the platform's "oRG/rEPO".
  EXPECT_NE(read_text(config_file()).find(R"("Org/Repo": "r-42")"), std::string::npos);

  // The next session finds the cached id and asks nothing.
  got = resolve();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, "r-42");
  EXPECT_EQ(platform.requests().size(), 1u);
  EXPECT_EQ(sink_->err(), "");  // a local plain-http platform gives no warning
}

// A status outside 200 to 299 is reported with the standard text for its number, so the server's
// own "Oops" does not appear. In the row with "a b", the malformed id ends the search although r-2
// has the same slug, and Org/Repo2 shows that a slug must match whole.
TEST_F(RepoLookupTest, ThePlatformsRefusalsAndOddAnswers) {
  const std::string not_found =
      "Repository 'Org/Repo' was not found among the repositories your account can access. Check "
      "the remote in .norle/config.json or set \"repo_id\" there.";
  struct Case {
    std::string reply;
    std::string error;
  };
  const Case cases[] = {
      {HttpTestServer::reply("404 Not Found", "{}"),
       "Platform rejected the repo lookup (404 Not Found)"},
      {HttpTestServer::reply("500 Oops", ""),
       "Platform rejected the repo lookup (500 Internal Server Error)"},
      {HttpTestServer::reply("599 Odd", ""),
       "Platform rejected the repo lookup (599 <unknown status code>)"},
      // Not followed: the token stays with the platform's address.
      {HttpTestServer::reply("302 Found", "", "Location: http://127.0.0.1:1/elsewhere\r\n"),
       "Platform rejected the repo lookup (302 Found)"},
      {HttpTestServer::reply("200 OK", "{}"),
       "Unexpected /api/whoami response: missing field `repoRefs` at line 1 column 2"},
      {HttpTestServer::reply("200 OK", "<html>"),
       "Unexpected /api/whoami response: expected value at line 1 column 1"},
      {HttpTestServer::reply("200 OK", R"({"repoRefs":[{"id":"a b","slug":"Org/Repo"},)"
                                       R"({"id":"r-2","slug":"Org/Repo"}]})"),
       not_found},
      {HttpTestServer::reply("200 OK", R"({"repoRefs":[{"id":"r-1","slug":"Org/Repo2"}]})"),
       not_found},
  };
  for (const Case& c : cases) {
    HttpTestServer platform({c.reply});
    set_env("NORLE_PLATFORM_URL", platform.url());
    base::Result<std::string> got = resolve();
    ASSERT_FALSE(got) << c.reply;
    EXPECT_EQ(got.error().to_string(), c.error) << c.reply;
    // The platform did answer, so the error must not be marked as unreachable.
    EXPECT_FALSE(is_unreachable_error(got.error()));
    EXPECT_EQ(platform.requests().size(), 1u);
  }
  // No failed lookup may leave an id behind in the configuration.
  EXPECT_EQ(read_text(config_file()).find("repo_ids"), std::string::npos);
}

TEST_F(RepoLookupTest, AnUnreachablePlatformIsNamedAndTheTokenIsNot) {
  set_env("NORLE_TOKEN", "secret-token");
  // The address holds credentials, so the message can be checked for leaving them out.
  set_env("NORLE_PLATFORM_URL", "http://user:pw@127.0.0.1:1/");
  base::Result<std::string> got = resolve("secret-token");
  ASSERT_FALSE(got);
  const std::string text = got.error().to_string();
  EXPECT_TRUE(text.starts_with(
      "Could not reach the Norle Platform at http://127.0.0.1:1 to resolve 'Org/Repo': "))
      << text;
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  EXPECT_EQ(text.find("pw"), std::string::npos);
}

TEST_F(RepoLookupTest, ProxiesFromTheEnvironmentAndTheirExceptions) {
  const std::string answer =
      HttpTestServer::reply("200 OK", R"({"repoRefs":[{"id":"r-7","slug":"Org/Repo"}]})");
  {
    // The proxy gives the platform's answer itself, so platform.example is never contacted.
    HttpTestServer proxy({answer});
    set_env("HTTP_PROXY", proxy.url());
    set_env("NORLE_PLATFORM_URL", "http://platform.example/");
    base::Result<std::string> got = resolve();
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, "r-7");
    const std::vector<std::string> asked = proxy.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].starts_with("GET http://platform.example/api/whoami HTTP/1.1\r\n"))
        << asked[0];
    // Plain http to another host: the token goes unencrypted, and the user is told.
    EXPECT_EQ(sink_->take_err(),
              "⚠️  Warning: http://platform.example uses plain http:// for a non-local host; "
              "your token will be sent unencrypted. Use https://.\n");
  }
  // Drops the id cached by the block above; with it, the second resolve would send no request at
  // all.
  write_config(R"({"repo": "https://git.example/Org/Repo.git"})");
  {
    HttpTestServer proxy({answer});
    // Both servers hold the same answer, so the id alone cannot tell which was asked; the request
    // counts do.
    HttpTestServer platform({answer});
    set_env("ALL_PROXY", proxy.url());
    // Leaves ALL_PROXY as the proxy in force, with NO_PROXY exempting the platform's address.
    unset_env("HTTP_PROXY");
    set_env("NO_PROXY", "127.0.0.1");
    set_env("NORLE_PLATFORM_URL", platform.url());
    base::Result<std::string> got = resolve();
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(platform.requests().size(), 1u);
    EXPECT_TRUE(proxy.requests().empty());
  }
}

// The callback writes JSON without its closing brace. The key has been read from the intact file
// by then, so the lookup goes on and only the saving fails.
TEST_F(RepoLookupTest, AnIdThatCannotBeCachedIsWarnedAboutAndStillUsed) {
  // The configuration turns unreadable while the platform answers.
  HttpTestServer platform(
      {HttpTestServer::reply("200 OK", R"({"repoRefs":[{"id":"r-5","slug":"Org/Repo"}]})")},
      [this] { write_config(R"({"repo": "https://git.example/Org/Repo.git")"); });
  set_env("NORLE_PLATFORM_URL", platform.url());
  base::Result<std::string> got = resolve();
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, "r-5");
  const std::string warning = sink_->err();
  EXPECT_TRUE(warning.starts_with(
      "warning: could not cache repo id in .norle/config.json: Not caching the repository id in "
      "an unreadable configuration file: "))
      << warning;
  // One line break, at the end: the warning stays on one line even with the cause included.
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1);
  EXPECT_TRUE(warning.ends_with("\n"));
}

}  // namespace
}  // namespace norle::server
