/*
 * Sends one request and repeats it while the server refuses it with an error marked retryable.
 * send_with_retry hands its arguments to send_with_retry_prefetching with no batch, and that
 * function owns the loop: the first pass goes through send_first, later passes send the request
 * alone. Between attempts one line is printed and the calling thread sleeps, so a caller blocks
 * through the pauses as well as the sends.
 */
#include "retry.h"

#include <thread>

#include "connection_errors.h"
#include "norle/config/env.h"
#include "norle/config/run_context.h"

namespace norle::server {
namespace {

using std::chrono::milliseconds;

// The first attempt, with the batch when there is one.
ReplyResult send_first(ServerConnection& connection, const protocol::NorleRequest& request,
                       Timeout timeout, std::optional<std::vector<protocol::NorleRequest>> batch,
                       PrefetchedReplies& batch_replies) {
  if (!batch) return connection.request_within(request, timeout);
  std::vector<protocol::NorleRequest> all;
  all.reserve(batch->size() + 1);
  // The request goes in first, so results.front() is its own reply and results[i + 1] belongs to
  // (*batch)[i].
  all.push_back(request);
  for (const protocol::NorleRequest& extra : *batch) all.push_back(extra);
  std::vector<ReplyResult> results = connection.request_all_within(std::move(all), timeout, true);
  ReplyResult own = std::move(results.front());
  // Extra replies are handed over only when the request itself succeeded, and then even those that
  // are errors. After a refusal batch_replies stays as it was.
  if (own.ok()) {
    for (std::size_t i = 0; i < batch->size(); ++i) {
      batch_replies.emplace_back(std::move((*batch)[i]), std::move(results[i + 1]));
    }
  }
  return own;
}

// The text starts with a space, as in " (error id e1)", so callers append it directly; without an
// id it is empty.
std::string error_id_text(std::string_view label, const protocol::ServerError& error) {
  if (!error.error_id) return {};
  return " (" + std::string(label) + " " + *error.error_id + ")";
}

}  // namespace

std::string format_pause(milliseconds pause) {
  if (pause.count() <= 0) return "0ns";
  if (pause < std::chrono::seconds(1)) return std::to_string(pause.count()) + "ms";
  // Rounds to the nearest second, halves up: 1499 gives 1999 / 1000 = 1, and 1500 gives 2000 /
  // 1000 = 2.
  return std::to_string((pause.count() + 500) / 1000) + "s";
}

ReplyResult send_with_retry(ServerConnection& connection, std::string_view what,
                            const protocol::NorleRequest& request, std::uint64_t content_bytes) {
  PrefetchedReplies none;
  return send_with_retry_prefetching(connection, what, request, content_bytes, std::nullopt, none);
}

ReplyResult send_with_retry_prefetching(ServerConnection& connection, std::string_view what,
                                        const protocol::NorleRequest& request,
                                        std::uint64_t content_bytes,
                                        std::optional<std::vector<protocol::NorleRequest>> batch,
                                        PrefetchedReplies& batch_replies) {
  // This limit applies to each attempt separately, not to the whole call.
  const Timeout timeout = sized_timeout(content_bytes);
  const std::uint64_t first_ms = config::retry_backoff_ms();
  // A pause past what a duration holds never ends in practice; cap it there.
  const std::uint64_t cap = static_cast<std::uint64_t>(milliseconds::max().count() / 4);
  milliseconds pause(static_cast<milliseconds::rep>(first_ms < cap ? first_ms : cap));
  for (int attempt = 1;; ++attempt) {
    // batch is moved from only on attempt 1, and no later attempt reads it.
    ReplyResult result =
        attempt == 1 ? send_first(connection, request, timeout, std::move(batch), batch_replies)
                     : connection.request_within(request, timeout);
    if (result.ok()) return result;
    const protocol::ServerError* refused = as_server_error(result.error());
    // Failures that are not server refusals, and refusals not marked retryable, go back unchanged
    // on whichever attempt they occur.
    if (refused == nullptr || !refused->retryable) return result;
    if (attempt == kSendAttempts) {
      // The text is finished before result is moved from, because refused was obtained from the
      // error inside result.
      std::string text = "the Norle server could not take " + std::string(what) + " after " +
                         std::to_string(kSendAttempts) + " attempts" +
                         error_id_text("last error id", *refused) + "; try again later";
      return std::move(result).error().context(std::move(text));
    }
    config::rt_eprint("norle: the Norle server could not take " + std::string(what) +
                          " right now: " + refused->message + error_id_text("error id", *refused) +
                          "; sending it again in " + format_pause(pause) + " (attempt " +
                          std::to_string(attempt + 1) + " of " + std::to_string(kSendAttempts) +
                          ")",
                      true);
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

}  // namespace norle::server
