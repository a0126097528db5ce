/*
 * Finds the user name that belongs to the connection's token, first in a JSON file under the
 * settings' root and otherwise with a whoami request. The file maps a hash of each token to its
 * name, so several tokens can share it. Only a proper whoami reply is stored; a failed request or
 * another reply returns before the write.
 */
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "norle/json/json.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/read_file.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/server_connection.h"

namespace norle::server {
namespace {

using IdentityFile = std::map<std::string, std::string, std::less<>>;

// The file's entries; a missing, unreadable or malformed file has none.
IdentityFile read_identity_file(const std::filesystem::path& path) {
  base::Result<std::optional<std::string>> bytes = platform::read_file_if_exists(path);
  if (!bytes || !*bytes) return {};
  base::Result<IdentityFile> entries = json::from_bytes<IdentityFile>(**bytes);
  if (!entries) return {};
  return std::move(*entries);
}

}  // namespace

base::Result<std::string> ServerConnection::whoami_identity() {
  const std::filesystem::path path = settings_.root / ".norle" / "server" / "identity.json";
  // The key is a digest, so the token itself is not written to disk.
  const std::string key = protocol::hash_bytes(settings_.token).to_hex();
  IdentityFile entries = read_identity_file(path);
  if (auto found = entries.find(key); found != entries.end()) return found->second;

  protocol::NorleResponse reply =
      NORLE_TRY(request(protocol::NorleRequest{protocol::requests::Whoami{}}));
  auto* whoami = std::get_if<protocol::responses::Whoami>(&reply.v);
  if (whoami == nullptr) {
    std::string text = "unexpected reply to whoami from the Norle server: ";
    json::write_diag(text, reply);
    return base::Error(std::move(text));
  }
  // The whole map read above is written back with the new entry, which keeps the other tokens'
  // names. After a malformed file the map is empty, so the new file holds this entry alone.
  entries.insert_or_assign(key, whoami->user);
  std::string file_text;
  json::to_pretty(entries, file_text);
  platform::AtomicWriteOptions options;
  options.create_parents = true;
  // The name is known either way; a cache that cannot be written only
  // means the next lookup asks again.
  (void)platform::write_file_atomic(path, file_text, options);
  return std::move(whoami->user);
}

}  // namespace norle::server
