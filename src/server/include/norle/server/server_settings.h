// The settings of one checkout's server connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "norle/base/error.h"
#include "norle/config/env.h"

namespace norle::server {

// How a connection works on the wire, from the environment. The defaults
// are what an environment without these variables gives.
struct WireSettings {
  // NORLE_PART_BYTES when it is set: the part sizes it gives (the defaults
  // when it holds no valid size).
  std::optional<config::PartSizes> parts;
  // SSL_CERT_FILE and SSL_CERT_DIR: the trusted roots, OpenSSL's default
  // file and folder when unset.
  std::optional<std::string> cert_file;
  std::optional<std::string> cert_dir;
  config::TraceFiles traces;

  friend bool operator==(const WireSettings&, const WireSettings&) = default;
};

// The wire settings the environment gives now.
WireSettings read_wire_settings();

// A plain value: each connection keeps its own copy, its thread another.
struct ServerSettings {
  std::string server_url;      // the Norle server; names it in error texts
  std::string platform_url;    // the hosted platform
  std::string token;           // the user's access token
  std::filesystem::path root;  // the checkout root
  WireSettings wire = {};

  friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

// The settings of the checkout at `root`, resolved afresh on every call:
// the two addresses as the configuration gives them (trailing "/" removed),
// the access token and the wire settings. Without a token fails with "Not logged in: run
// 'norle login' (or set NORLE_TOKEN) to work with the Norle server at
// <server_url>.". For a plain http:// address of a host that is not local,
// prints the plain-http warning on the error stream (never without a token).
base::Result<ServerSettings> resolve_server_settings(const std::filesystem::path& root);

}  // namespace norle::server
