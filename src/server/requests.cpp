/*
 * Sends requests to the connection's task and gives callers ways to wait for the replies:
 * blocking, in a batch, or later through an AsyncReply. A request first looks for a prefetched
 * reply, and otherwise is logged, given a reply channel, queued as a command and waited for until
 * a deadline. send and send_blob_piece leave out the prefetched replies, and blob pieces are not
 * logged either.
 */
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "connection_errors.h"
#include "norle/json/describe.h"
#include "norle/server/server_connection.h"
#include "norle/store/locks/request_log.h"

namespace norle::server {
namespace {

using std::chrono::seconds;

// Far enough to mean "no deadline" and still add to any steady time.
constexpr Timeout kLongestTimeout = std::chrono::hours(24 * 365 * 100);

base::SteadyClock::time_point deadline_after(Timeout timeout) {
  // Without the cap, a very large timeout added to now() could overflow the clock's range.
  return base::SteadyClock::now() + std::min(timeout, kLongestTimeout);
}

}  // namespace

// 140 seconds, plus 10 for each whole MiB: 10485761 bytes are 10 whole MiB and one byte, which
// gives 140 + 100 = 240 seconds.
Timeout sized_timeout(std::uint64_t content_bytes) {
  constexpr std::uint64_t kMiB = 1048576;
  const std::uint64_t whole_mib = content_bytes / kMiB;
  constexpr std::uint64_t kLongestSeconds =
      std::chrono::duration_cast<seconds>(kLongestTimeout).count();
  // Capping the MiB count before multiplying bounds extra by kLongestSeconds, 3153600000, so the
  // result stays far within the range of seconds.
  const std::uint64_t extra = std::min(whole_mib, kLongestSeconds / 10) * 10;
  return seconds(140) + seconds(static_cast<seconds::rep>(extra));
}

std::string_view request_type_name(const protocol::NorleRequest& request) {
  // Relies on the wire names being listed in the same order as the variant's alternatives.
  return json::description<protocol::NorleRequest>.wire_names()[request.v.index()];
}

base::Result<PendingReply> ServerConnection::send(protocol::NorleRequest request) {
  store::log_request_under_shared_lock(settings_.wire.traces, request_type_name(request));
  auto [reply, pending] = make_reply_channel();
  NORLE_TRY(queue(NorleRequestCommand{std::move(reply), allowed_secrets(), std::move(request)}));
  return std::move(pending);
}

base::Result<PendingReply> ServerConnection::send_blob_piece(const protocol::Hash& hash,
                                                             std::uint32_t index,
                                                             std::string bytes) {
  auto [reply, pending] = make_reply_channel();
  NORLE_TRY(queue(BlobPieceCommand{std::move(reply), std::move(bytes), hash, index}));
  return std::move(pending);
}

ReplyResult ServerConnection::request_within(protocol::NorleRequest request, Timeout timeout) {
  if (std::optional<protocol::NorleResponse> kept = take_prefetched(request))
    return std::move(*kept);
  PendingReply pending = NORLE_TRY(send(std::move(request)));
  return std::move(pending).wait_until(settings_.server_url, deadline_after(timeout));
}

std::vector<ReplyResult> ServerConnection::request_all_within(
    std::vector<protocol::NorleRequest> requests, Timeout timeout, bool use_prefetched) {
  // Taken once, so the whole batch carries the same list even if it is changed meanwhile.
  const std::vector<std::string> secrets = allowed_secrets();
  // Per request: still to send, answered already, or waiting for the server.
  using Outcome = std::variant<std::monostate, ReplyResult, PendingReply>;
  std::vector<Outcome> outcomes(requests.size());
  std::string names;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (use_prefetched) {
      if (std::optional<protocol::NorleResponse> kept = take_prefetched(requests[i])) {
        outcomes[i].emplace<ReplyResult>(std::move(*kept));
        continue;
      }
    }
    if (!names.empty()) names += " + ";
    names += request_type_name(requests[i]);
  }
  // One log line for the batch, such as "get_head + get_head"; if prefetched replies answer
  // everything, no line is written.
  if (!names.empty()) store::log_request_under_shared_lock(settings_.wire.traces, names);

  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (!std::holds_alternative<std::monostate>(outcomes[i])) continue;
    auto [reply, waiting] = make_reply_channel();
    base::Status queued =
        queue(NorleRequestCommand{std::move(reply), secrets, std::move(requests[i])});
    if (queued) {
      outcomes[i].emplace<PendingReply>(std::move(waiting));
    } else {
      // A request that cannot be queued fails in its own place, and the rest are still tried.
      outcomes[i].emplace<ReplyResult>(std::move(queued).error());
    }
  }

  // One deadline for all, counted from when the last one is queued. Waiting in order loses
  // nothing: a reply that came while an earlier one was awaited is already in its slot.
  const base::SteadyClock::time_point deadline = deadline_after(timeout);
  std::vector<ReplyResult> out;
  out.reserve(requests.size());
  for (Outcome& outcome : outcomes) {
    if (PendingReply* pending = std::get_if<PendingReply>(&outcome)) {
      out.push_back(std::move(*pending).wait_until(settings_.server_url, deadline));
    } else {
      out.push_back(std::move(std::get<ReplyResult>(outcome)));
    }
  }
  return out;
}

AsyncReply ServerConnection::request_async(protocol::NorleRequest request) {
  if (std::optional<protocol::NorleResponse> kept = take_prefetched(request)) {
    return AsyncReply(std::move(*kept));
  }
  store::log_request_under_shared_lock(settings_.wire.traces, request_type_name(request));
  auto [reply, waiting] =
      make_async_reply_channel(settings_.server_url, deadline_after(kRequestTimeout));
  base::Status queued =
      queue(NorleRequestCommand{std::move(reply), allowed_secrets(), std::move(request)});
  // The failure is stored in the AsyncReply, so the caller learns of it at wait().
  if (!queued) return AsyncReply(std::move(queued).error());
  return std::move(waiting);
}

}  // namespace norle::server
