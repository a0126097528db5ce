// Where a session connects: the server URL with the scheme mapped (http to
// ws, https to wss), "/ws" after the path and the repository id as the
// "repo" query parameter, and the parts a client opens it with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::server {

// A server URL taken apart, with its WebSocket scheme.
struct WsAddress {
  std::string scheme;                   // "ws" or "wss"
  std::string authority;                // userinfo, host and port as given (host in lower case)
  std::string path;                     // ends in "/ws"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  // The server URL without its trailing "/" characters.
  std::string server_url;

  std::string to_text() const;
};

// Fails with "Invalid Norle server URL '<u>'" over the reason when the URL
// (u: without its trailing "/") does not parse, and with "Unsupported Norle
// server URL scheme '<scheme>' in '<u>'" for a scheme other than http and
// https. Userinfo never shows in these texts.
base::Result<WsAddress> websocket_url(std::string_view server_url);

// The address with "repo=<id>" (form-encoded) added to its query when an id
// is given.
std::string repo_websocket_url(const WsAddress& address, const std::optional<std::string>& repo_id);

// The parts of a "ws" or "wss" address a client connects with.
struct WebSocketTarget {
  bool tls = false;
  std::string host;  // without brackets for an IPv6 literal
  std::string port;  // "80"/"443" when the address has none
  std::string path;  // path and query, starting with "/"; no fragment
};

// The parts of an address made by repo_websocket_url.
base::Result<WebSocketTarget> parse_websocket_target(std::string_view address);

}  // namespace norle::server
