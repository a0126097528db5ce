/*
 * Hands out server connections, reusing a running one whose key matches the caller's settings and
 * environment. A request passes the address check, then the calling thread's own cache, then the
 * process-wide pool, and a new connection is started only when none of these has an open one. The
 * pool and the thread cache are both off until switched on.
 */
#include "norle/server/connection_pool.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "norle/base/utf8.h"
#include "norle/config/remote_url.h"
#include "norle/config/repo_identity.h"
#include "norle/config/run_context.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::server {
namespace {

struct PoolEntry {
  CommandSender commands;
  std::shared_ptr<RepoIdSlot> repo_id;
  std::shared_ptr<FeaturesSlot> features;
};

struct Pool {
  std::mutex mutex;  // "connection pool", held across a start
  bool on = false;
  std::map<PoolKey, PoolEntry> entries;
};

struct Allowed {
  std::mutex mutex;  // "allowed urls"
  std::optional<AllowedUrls> urls;
};

Pool& pool() {
  // Never deleted, so threads still running while the process exits cannot meet a destroyed mutex
  // or map.
  static Pool* const instance = new Pool;  // lives to the end of the process
  return *instance;
}

Allowed& allowed() {
  static Allowed* const instance = new Allowed;
  return *instance;
}

// Empty means the cache is off for this thread. Each thread has its own map, so no lock guards it.
thread_local std::optional<std::map<PoolKey, ConnectionPtr>> thread_cache;

// The addresses as shown in a message, without their userinfo.
std::string joined(const std::vector<std::string>& urls) {
  std::string out;
  for (const std::string& url : urls) {
    if (!out.empty()) out += ", ";
    out += config::display_url(url);
  }
  return out;
}

bool listed(const std::vector<std::string>& list, std::string_view url) {
  return std::ranges::find(list, url) != list.end();
}

// No lists at all allow every address, while empty lists refuse every one. Server and platform are
// looked up separately, not as a pair. Only the settings' side is stripped of trailing slashes
// here; the listed entries are compared as they stand.
base::Status check_allowed(const ServerSettings& settings) {
  Allowed& a = allowed();
  std::lock_guard lock(a.mutex);
  if (!a.urls) return {};
  const std::string_view server = config::without_trailing_slashes(settings.server_url);
  const std::string_view platform = config::without_trailing_slashes(settings.platform_url);
  if (listed(a.urls->servers, server) && listed(a.urls->platforms, platform)) return {};
  return base::Error("norle serve only connects to " + joined(a.urls->servers) + " (platform " +
                     joined(a.urls->platforms) + "); this command names " +
                     config::display_url(server) + " (platform " + config::display_url(platform) +
                     "): run it by itself");
}

std::string env_text(std::string_view name) {
  base::Result<std::string> value = config::rt_env_var(name);
  return value ? std::move(*value) : std::string();
}

}  // namespace

// Any difference in these values leads to a separate connection. The token enters only as a hash,
// so the maps don't keep its text. A failed lookup counts as an empty string, and thus equals a
// value that is really empty.
PoolKey ServerConnection::pool_key(const ServerSettings& settings) {
  return PoolKey{
      settings.server_url,
      settings.platform_url,
      protocol::hash_bytes(settings.token).to_hex(),
      base::decode_utf8_lossy(settings.root.native()),
      env_text("NORLE_REPO_ID"),
      env_text("HOME"),
      config::repo_id(&settings.root).value_or(""),
      config::remote_key(settings.root).value_or(""),
  };
}

base::Result<ConnectionPtr> ServerConnection::from_pool(ServerSettings settings,
                                                        const TaskBody& body) {
  return from_pool(std::move(settings), body, nullptr);
}

base::Result<ConnectionPtr> ServerConnection::from_pool(ServerSettings settings,
                                                        const TaskBody& body,
                                                        const PoolKey* known_key) {
  Pool& p = pool();
  // Held across the start below, so two threads asking for the same key cannot both start a
  // connection; callers with other keys wait as well.
  std::lock_guard lock(p.mutex);
  if (!p.on) return start(std::move(settings), true, body);
  std::optional<PoolKey> computed;
  // The key must be computed before `settings` is moved from; `computed` only gives it storage
  // when the caller passed none.
  const PoolKey& key = known_key != nullptr ? *known_key : computed.emplace(pool_key(settings));
  if (auto found = p.entries.find(key);
      found != p.entries.end() && found->second.commands.is_open()) {
    const PoolEntry& entry = found->second;
    return std::make_shared<ServerConnection>(Passkey{}, std::move(settings), entry.commands,
                                              entry.repo_id, entry.features, std::nullopt);
  }
  ConnectionPtr started = NORLE_TRY(start(std::move(settings), false, body));
  // Replaces an entry whose command queue has closed. A failed start returns before this line and
  // leaves the map as it was.
  p.entries.insert_or_assign(key,
                             PoolEntry{started->commands_, started->repo_id_, started->features_});
  return started;
}

base::Result<ConnectionPtr> connect_server(ServerSettings settings, const TaskBody& body) {
  // Comes before the cache lookup, so a connection cached earlier is refused too once the lists no
  // longer name its addresses.
  NORLE_TRY(check_allowed(settings));
  if (!thread_cache) return ServerConnection::from_pool(std::move(settings), body);
  PoolKey key = ServerConnection::pool_key(settings);
  if (auto found = thread_cache->find(key);
      found != thread_cache->end() && found->second->is_open()) {
    // A hit shares the same ServerConnection object, whereas a pool hit builds a new one around
    // the pooled command queue.
    return found->second;
  }
  ConnectionPtr connection =
      NORLE_TRY(ServerConnection::from_pool(std::move(settings), body, &key));
  thread_cache->insert_or_assign(std::move(key), connection);
  return connection;
}

void set_allowed_urls(std::optional<AllowedUrls> urls) {
  Allowed& a = allowed();
  std::lock_guard lock(a.mutex);
  a.urls = std::move(urls);
}

void set_connection_pool(bool on) {
  // Declared before the lock so that it is destroyed after the unlock: the dropped entries are
  // then released without holding the pool's mutex.
  std::map<PoolKey, PoolEntry> dropped;
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  p.on = on;
  if (!on) dropped.swap(p.entries);
}

void set_thread_connection_cache(bool on) {
  if (on) {
    // Switching on twice keeps the connections already cached.
    if (!thread_cache) thread_cache.emplace();
  } else {
    thread_cache.reset();
  }
}

}  // namespace norle::server
