// Getting a server connection, and the process-wide ways to reuse one.
//
// Three reuse facilities exist, and every process starts with all three
// off: a list of allowed addresses, the connection pool (one connection per
// pool key for the whole process) and a per-thread cache of connections.
// With all of them off, every connect_server call starts a new connection
// with its own thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/base/error.h"
#include "norle/server/connection_task.h"
#include "norle/server/server_connection.h"
#include "norle/server/server_settings.h"

namespace norle::server {

// A connection for `settings`, running `body` when a new one is started:
// from the calling thread's cache, else from the pool, else new (with its
// event queue kept when the pool is off). Fails when the allowed-address
// list refuses the settings or a start fails.
base::Result<ConnectionPtr> connect_server(ServerSettings settings, const TaskBody& body);

// Servers and platforms a process may connect to, compared without their
// trailing "/" to addresses without theirs.
struct AllowedUrls {
  std::vector<std::string> servers;
  std::vector<std::string> platforms;
};

// Installs the list, or removes it (none).
void set_allowed_urls(std::optional<AllowedUrls> allowed);
// Switches the pool on or off; off drops every entry (and so lets their
// connections end once no handle is left).
void set_connection_pool(bool on);
// Gives the calling thread a connection cache, or takes it away.
void set_thread_connection_cache(bool on);

}  // namespace norle::server
