/*
 * Feeds tables of server URLs through the address functions and compares the address text, the
 * refusal texts and the connection parts that come out. The loops print the input URL with a
 * failed check, which tells the failing row from the others. The target test builds its addresses
 * with websocket_url and repo_websocket_url instead of writing them out, so it covers the three
 * functions as a chain.
 */
#include "websocket_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norle::server {
namespace {

TEST(WebsocketUrlTest, MapsTheSchemeAndAppendsWsAndTheRepository) {
  struct Case {
    std::string_view server_url;
    std::string_view address;    // without a repository
    std::string_view with_repo;  // repository "r-1"
    // The server URL as given, less its trailing slashes; unlike the address it keeps its upper
    // case letters.
    std::string_view stripped;
  };
  // The last row shows both insertions around an existing query: "/ws" goes in before it, "repo"
  // is added after it.
  const Case cases[] = {
      {"https://h///", "wss://h/ws", "wss://h/ws?repo=r-1", "https://h"},
      {"https://h", "wss://h/ws", "wss://h/ws?repo=r-1", "https://h"},
      {"http://127.0.0.1:8080/", "ws://127.0.0.1:8080/ws", "ws://127.0.0.1:8080/ws?repo=r-1",
       "http://127.0.0.1:8080"},
      {"HTTPS://Norle.Example/base//", "wss://norle.example/base/ws",
       "wss://norle.example/base/ws?repo=r-1", "HTTPS://Norle.Example/base"},
      {"https://h/p?x=1", "wss://h/p/ws?x=1", "wss://h/p/ws?x=1&repo=r-1", "https://h/p?x=1"},
  };
  for (const Case& c : cases) {
    base::Result<WsAddress> address = websocket_url(c.server_url);
    // ASSERT leaves the test here, since the lines below dereference the result.
    ASSERT_TRUE(address) << c.server_url << ": " << address.error().to_string();
    EXPECT_EQ(repo_websocket_url(*address, std::nullopt), c.address) << c.server_url;
    EXPECT_EQ(repo_websocket_url(*address, "r-1"), c.with_repo) << c.server_url;
    EXPECT_EQ(address->server_url, c.stripped) << c.server_url;
  }
  base::Result<WsAddress> odd = websocket_url("https://h");
  ASSERT_TRUE(odd);
  // The "&" has to be encoded, or "c" would start a parameter of its own.
  EXPECT_EQ(repo_websocket_url(*odd, "a b&c"), "wss://h/ws?repo=a+b%26c");
}

TEST(WebsocketUrlTest, RefusalsQuoteTheUrlWithoutTrailingSlashes) {
  struct Case {
    std::string_view server_url;
    std::string_view error;
  };
  // The two bad ports fail at different checks: 99999 has a permitted length but is above 65535,
  // and "8x" has a character that is no digit. "ws" and "wss" are refused as input although they
  // are the schemes of the result.
  const Case cases[] = {
      {"ftp://h/", "Unsupported Norle server URL scheme 'ftp' in 'ftp://h'"},
      {"wss://h", "Unsupported Norle server URL scheme 'wss' in 'wss://h'"},
      {"ws://h/", "Unsupported Norle server URL scheme 'ws' in 'ws://h'"},
      {"norle.example/", "Invalid Norle server URL 'norle.example': relative URL without a base"},
      {"https://", "Invalid Norle server URL 'https:': empty host"},
      {"https://h:99999/", "Invalid Norle server URL 'https://h:99999': invalid port number"},
      {"https://h:8x", "Invalid Norle server URL 'https://h:8x': invalid port number"},
      // Userinfo never shows in a text.
      {"ftp://me:secret@h/", "Unsupported Norle server URL scheme 'ftp' in 'ftp://h'"},
  };
  for (const Case& c : cases) {
    base::Result<WsAddress> address = websocket_url(c.server_url);
    ASSERT_FALSE(address) << c.server_url;
    EXPECT_EQ(address.error().to_string(), c.error) << c.server_url;
  }
}

TEST(WebsocketTargetTest, TheHostPortAndRequestTargetOfAnAddress) {
  struct Case {
    std::string_view server_url;
    bool tls;
    std::string_view host, port, path;
  };
  // The third row loses its userinfo and the brackets of its IPv6 host, while its path and query
  // survive. In the last row "repo" is placed before "#top" in the address, so cutting the
  // fragment does not take it along.
  const Case cases[] = {
      {"https://h", true, "h", "443", "/ws?repo=r-1"},
      {"http://127.0.0.1:8080/", false, "127.0.0.1", "8080", "/ws?repo=r-1"},
      {"http://me:pw@[::1]:9/a?x=1", false, "::1", "9", "/a/ws?x=1&repo=r-1"},
      // A fragment of the server URL is kept in the address but never sent.
      {"https://h/p#top", true, "h", "443", "/p/ws?repo=r-1"},
  };
  for (const Case& c : cases) {
    base::Result<WsAddress> address = websocket_url(c.server_url);
    ASSERT_TRUE(address) << c.server_url;
    base::Result<WebSocketTarget> target =
        parse_websocket_target(repo_websocket_url(*address, "r-1"));
    ASSERT_TRUE(target) << c.server_url << ": " << target.error().to_string();
    EXPECT_EQ(target->tls, c.tls) << c.server_url;
    EXPECT_EQ(target->host, c.host) << c.server_url;
    EXPECT_EQ(target->port, c.port) << c.server_url;
    EXPECT_EQ(target->path, c.path) << c.server_url;
  }
}

}  // namespace
}  // namespace norle::server
