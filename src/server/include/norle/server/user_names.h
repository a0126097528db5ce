// Display names of user ids, for notices: a resolver over the cache file
// .norle/server/users.json that asks the server (user_names) only for ids
// the file lacks or learned more than a day ago, each at most once in the
// resolver's life, and never again once the server could not answer.
//
// Safe to use from any thread. Nothing here fails towards the caller: an
// unreadable file counts as empty, a failed request leaves the id
// unresolved, a failed write keeps the names in memory only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "norle/protocol/records/user_name_cache.h"
#include "norle/server/server_connection.h"

namespace norle::server {

// Names learned longer ago than this are asked about again.
inline constexpr std::int64_t kUserNameMaxAgeSeconds = 86400;
inline constexpr Timeout kUserNamesTimeout = std::chrono::seconds(5);

class Names {
 public:
  // No connection: never asks. No path: never reads or writes a file.
  Names(ConnectionPtr connection, std::optional<std::filesystem::path> path);
  Names(const Names&) = delete;
  Names& operator=(const Names&) = delete;

  // Bound to the connection and to <norle_dir>/server/users.json.
  static Names open(ConnectionPtr connection, const std::filesystem::path& norle_dir);
  // Labels every id with itself.
  static Names without_server() { return Names(nullptr, std::nullopt); }

  // The display name of `id`, asking the server first when it should.
  std::optional<std::string> resolve(std::string_view id);
  // "<name> (<first 8 characters of id>)" for a name that is given, not
  // empty and not the id; the id itself otherwise.
  static std::string format_label(std::string_view id, std::optional<std::string_view> name);
  std::string display(std::string_view id);

 private:
  // Whether `id` is to be asked about now; marks it asked.
  bool take_question(std::string_view id, std::int64_t now);
  void ask(const std::string& id);

  const ConnectionPtr connection_;
  const std::optional<std::filesystem::path> path_;
  std::mutex names_mutex_;  // "names"; taken before "asked"
  protocol::names::Cache names_;
  std::mutex asked_mutex_;  // "asked"
  std::set<std::string, std::less<>> asked_;
  std::atomic<bool> unable_{false};
};

}  // namespace norle::server
