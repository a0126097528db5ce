// The settings of one checkout's server connection.
#pragma once

#include <filesystem>
#include <string>

#include "norle/base/error.h"

namespace norle::server {

// A plain value: each connection keeps its own copy, its thread another.
struct ServerSettings {
  std::string server_url;      // the Norle server; names it in error texts
  std::string platform_url;    // the hosted platform
  std::string token;           // the user's access token
  std::filesystem::path root;  // the checkout root

  friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

// The settings of the checkout at `root`, resolved afresh on every call:
// the two addresses as the configuration gives them (trailing "/" removed)
// and the access token. Without a token fails with "Not logged in: run
// 'norle login' (or set NORLE_TOKEN) to work with the Norle server at
// <server_url>.". For a plain http:// address of a host that is not local,
// prints the plain-http warning on the error stream (never without a token).
base::Result<ServerSettings> resolve_server_settings(const std::filesystem::path& root);

}  // namespace norle::server
