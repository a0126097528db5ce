/*
 * Holds replies fetched ahead of time in a map keyed by the request's text, so that an equal
 * request can be answered without the server. Both keep functions pass each pair through the same
 * filter, and a lookup leaves its entry in place until the map is cleared. The map is shared
 * between threads and is touched only under its mutex.
 */
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "norle/json/json.h"
#include "norle/server/server_connection.h"

namespace norle::server {
namespace {

// The key of a prefetched reply: the request's compact text, its fields in
// declared order, without any allow-secret list.
std::string request_text(const protocol::NorleRequest& request) {
  std::string text;
  json::to_compact(request, text);
  return text;
}

}  // namespace

std::optional<protocol::NorleResponse> ServerConnection::take_prefetched(
    const protocol::NorleRequest& request) {
  std::lock_guard lock(prefetched_mutex_);
  // Spares turning the request into text when nothing is kept.
  if (prefetched_.empty()) return std::nullopt;
  auto found = prefetched_.find(request_text(request));
  if (found == prefetched_.end()) return std::nullopt;
  return found->second;
}

// The caller must already hold prefetched_mutex_; locking it again here would deadlock.
void ServerConnection::keep_one(const protocol::NorleRequest& request, const ReplyResult& result) {
  // Errors are not kept, and an earlier reply for the same request stays.
  if (!result || std::holds_alternative<protocol::ServerError>(result->v)) return;
  prefetched_.insert_or_assign(request_text(request), *result);
}

void ServerConnection::keep_prefetched(std::span<const protocol::NorleRequest> requests,
                                       std::span<const ReplyResult> results) {
  std::lock_guard lock(prefetched_mutex_);
  for (std::size_t i = 0; i < requests.size() && i < results.size(); ++i) {
    keep_one(requests[i], results[i]);
  }
}

void ServerConnection::keep_prefetched_list(
    std::span<const std::pair<protocol::NorleRequest, ReplyResult>> pairs) {
  std::lock_guard lock(prefetched_mutex_);
  for (const auto& [request, result] : pairs) keep_one(request, result);
}

void ServerConnection::clear_prefetched() {
  std::lock_guard lock(prefetched_mutex_);
  prefetched_.clear();
}

}  // namespace norle::server
