#include "norle/server/server_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "server_test_support.h"

namespace norle::server {
namespace {

using test_support::ServerTest;

class ServerSettingsTest : public ServerTest {};

TEST_F(ServerSettingsTest, ResolvesAddressesTokenAndRoot) {
  set_env("NORLE_SERVER_URL", "https://norle.example//");
  base::Result<ServerSettings> got = resolve_server_settings(root_);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got,
            (ServerSettings{"https://norle.example", "https://platform.example", "tok1", root_}));
  EXPECT_EQ(sink_->err(), "");
}

TEST_F(ServerSettingsTest, WithoutATokenRefusesAndPrintsNoWarning) {
  unset_env("NORLE_TOKEN");
  set_env("NORLE_SERVER_URL", "http://norle.example");
  base::Result<ServerSettings> got = resolve_server_settings(root_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(),
            "Not logged in: run 'norle login' (or set NORLE_TOKEN) to work with the Norle server "
            "at http://norle.example.");
  EXPECT_EQ(sink_->err(), "");
}

TEST_F(ServerSettingsTest, PlainHttpToAnotherHostWarnsOnEveryCall) {
  struct Case {
    std::string url;
    int warnings;  // per two calls
  };
  const std::string warning =
      "⚠️  Warning: http://norle.example uses plain http:// for a non-local host; your token "
      "will be sent unencrypted. Use https://.\n";
  for (const Case& c : {Case{"http://norle.example", 2}, Case{"http://localhost:8080", 0},
                        Case{"http://127.0.0.1", 0}, Case{"https://norle.example", 0}}) {
    set_env("NORLE_SERVER_URL", c.url);
    ASSERT_TRUE(resolve_server_settings(root_));
    ASSERT_TRUE(resolve_server_settings(root_));
    EXPECT_EQ(sink_->take_err(), c.warnings == 0 ? "" : warning + warning) << c.url;
  }
}

TEST_F(ServerSettingsTest, AddressesInTextsLeaveOutTheirUserinfo) {
  unset_env("NORLE_TOKEN");
  set_env("NORLE_SERVER_URL", "https://me:secret@norle.example");
  base::Result<ServerSettings> got = resolve_server_settings(root_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string().find("secret"), std::string::npos) << got.error().to_string();
}

}  // namespace
}  // namespace norle::server
