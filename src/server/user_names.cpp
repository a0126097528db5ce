/*
 * Turns user ids into display names, asking the server only when the cached name is absent or too
 * old. resolve() claims the question, asks, then reads the cache, which is also saved to disk when
 * a path is given. The two mutexes guard the names and the set of ids already asked.
 */
#include "norle/server/user_names.h"

#include <utility>
#include <variant>

#include "norle/base/time.h"
#include "norle/base/utf8.h"
#include "norle/store/objects/record_file.h"

namespace norle::server {
namespace {

// A missing or unreadable file gives an empty cache, so names are simply asked for again.
protocol::names::Cache read_cache(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  base::Result<std::optional<protocol::names::Cache>> read =
      store::read_json<protocol::names::Cache>(*path);
  if (!read || !*read) return {};
  return std::move(**read);
}

std::int64_t now_seconds() { return base::Timestamp::now().unix_seconds(); }

}  // namespace

// read_cache takes the member path_ because the parameter has been moved from; path_ must
// therefore be declared before names_.
Names::Names(ConnectionPtr connection, std::optional<std::filesystem::path> path)
    : connection_(std::move(connection)), path_(std::move(path)), names_(read_cache(path_)) {}

Names Names::open(ConnectionPtr connection, const std::filesystem::path& norle_dir) {
  return Names(std::move(connection), norle_dir / "server" / "users.json");
}

bool Names::take_question(std::string_view id, std::int64_t now) {
  std::lock_guard names_lock(names_mutex_);
  std::lock_guard asked_lock(asked_mutex_);
  const auto known = names_.names.find(std::string(id));
  const bool stale =
      known == names_.names.end() || known->second.second < now - kUserNameMaxAgeSeconds;
  // The id is marked before the request is sent, so each id is asked at most once per object, even
  // if the question fails.
  if (!stale || asked_.contains(id)) return false;
  asked_.emplace(id);
  return true;
}

// The request runs without a lock held, so other threads can read names while it waits.
void Names::ask(const std::string& id) {
  ReplyResult reply = connection_->request_within(
      protocol::NorleRequest{protocol::requests::UserNames{.ids = {id}}}, kUserNamesTimeout);
  auto* answer = reply ? std::get_if<protocol::responses::UserNames>(&reply->v) : nullptr;
  if (answer == nullptr) {
    // One failed or odd reply ends all further questions from this object.
    unable_ = true;
    return;
  }
  if (answer->users.empty()) return;
  const std::int64_t now = now_seconds();
  std::lock_guard names_lock(names_mutex_);
  for (auto& [user, name] : answer->users) {
    names_.names.insert_or_assign(user, std::pair{std::move(name), now});
  }
  // Another process may have written in the meantime; the last write wins.
  if (path_) (void)store::save_json(*path_, names_);
}

std::optional<std::string> Names::resolve(std::string_view id) {
  if (connection_ != nullptr && !unable_ && take_question(id, now_seconds())) {
    ask(std::string(id));
  }
  // Reads the cache whether or not a question was asked, so an outdated name is still returned
  // when refreshing it fails.
  std::lock_guard names_lock(names_mutex_);
  const auto known = names_.names.find(std::string(id));
  if (known == names_.names.end()) return std::nullopt;
  return known->second.first;
}

std::string Names::format_label(std::string_view id, std::optional<std::string_view> name) {
  // Id "u1" with name "Ada" gives "Ada (u1)"; with no name, an empty one or "u1" it gives "u1".
  if (!name || name->empty() || *name == id) return std::string(id);
  return std::string(*name) + " (" + std::string(base::utf8_prefix(id, 8)) + ")";
}

std::string Names::display(std::string_view id) {
  // Kept in a local because the string_view passed on points into it.
  const std::optional<std::string> name = resolve(id);
  return format_label(id, name ? std::optional<std::string_view>(*name) : std::nullopt);
}

}  // namespace norle::server
