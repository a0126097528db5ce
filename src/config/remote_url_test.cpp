#include "norle/config/remote_url.h"

#include <gtest/gtest.h>

namespace norle::config {
namespace {

TEST(IsPlainHttpRemote, LocalAndRemoteHosts) {
  struct Case {
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"http://localhost:8080", false},
      {"http://api.localhost", false},
      {"http://127.0.0.1:9000/x", false},
      {"http://[::1]:80", false},
      {"http://LOCALHOST", false},
      {"  http://localhost  ", false},
      {"http://user@10.0.0.5", true},
      {"http://localhost@10.0.0.5", true},
      {"http://user:pw@localhost/x", false},
      {"http://server.example", true},
      {"http://server.example/localhost", true},
      {"http://server.example?x=localhost", true},
      {"http://[2001:db8::1]:80", true},
      {"http://notlocalhost", true},
      {"https://server.example", false},
      {"HTTP://server.example", false},
      {"http://", true},
      {"http://:80", true},
      {"ws://server.example", false},
      // Only loopback addresses and localhost names are local.
      {"http://127.evil.example", true},
      {"http://127.0.0.1.evil.example", true},
      {"http://127.0.0.1.", true},
      {"http://127.1", true},
      {"http://127.0.0.256", true},
      {"http://127.00.0.1", true},
      {"http://0127.0.0.1", true},
      {"http://127.0.0", true},
      {"http://127.0.0.-1", true},
      {"http://127..0.1", true},
      {"http://1127.0.0.1", true},
      {"http://127.255.255.254:8080", false},
      {"http://127.10.0.9/x", false},
      {"http://128.0.0.1", true},
      {"http://[::1", true},
      {"http://[::2]", true},
      {"http://::1", true},
      {"http://[127.0.0.1]", true},
      {"http://a.b.localhost:9", false},
      {"http://localhost.evil.example", true},
      {"http://evil-localhost", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_http_remote(c.url), c.want) << c.url;
}

TEST(DisplayUrl, DropsTheUserinfo) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"https://user:secret@host.example/path", "https://host.example/path"},
      {"https://token@host.example", "https://host.example"},
      {"http://a@b:c@host.example:8080/x?y=@z", "http://host.example:8080/x?y=@z"},
      {"https://host.example/p@q", "https://host.example/p@q"},
      {" https://u:p@host.example ", " https://host.example "},
      {"git@host.example:o/n.git", "git@host.example:o/n.git"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(display_url(c.url), c.want) << c.url;
}

TEST(WithoutTrailingSlashes, DropsEveryTrailingSlashOnly) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"https://host.example//", "https://host.example"},
      {"https://host.example/a/b", "https://host.example/a/b"},
      {"/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(without_trailing_slashes(c.url), c.want) << c.url;
}

TEST(NormalizeRemoteUrl, Forms) {
  struct Case {
    const char* url;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"https://host.example/owner/name.git", "owner/name"},
      {"git@host.example:owner/name.git", "owner/name"},
      {"ssh://git@host.example:22/owner/name", "owner/name"},
      {"https://host.example/group/sub/name.git", "sub/name"},
      {"https://host.example/owner/name/", std::nullopt},
      {"https://host.example", std::nullopt},
      {"owner/name", "owner/name"},
      {"  owner/name\n", "owner/name"},
      {"host.example:owner/name", "host.example:owner/name"},
      {"https://host.example/owner/name.git?ref=main", "owner/name"},
      {"https://host.example/owner/name#readme", "owner/name"},
      {"name.git", std::nullopt},
      {"/name", "/name"},
      {"https://host.example/owner/.git", std::nullopt},
      {"https://host.example/owner/name.git.git", "owner/name.git"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_remote_url(c.url), c.want) << c.url;
}

TEST(IsValidRepoId, Form) {
  EXPECT_TRUE(is_valid_repo_id("a"));
  EXPECT_TRUE(is_valid_repo_id("Repo_01-x"));
  EXPECT_TRUE(is_valid_repo_id(std::string(128, 'z')));
  EXPECT_FALSE(is_valid_repo_id(std::string(129, 'z')));
  EXPECT_FALSE(is_valid_repo_id(""));
  for (const char* bad : {"a b", "a/b", "a.b", "caf\xC3\xA9", "a\n"}) {
    EXPECT_FALSE(is_valid_repo_id(bad)) << bad;
  }
}

}  // namespace
}  // namespace norle::config
