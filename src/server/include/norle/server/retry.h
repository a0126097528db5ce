// Sending a request again when the server marks its refusal retryable.
//
// Runs on the caller's thread and blocks it while it waits for replies and
// while it sleeps between attempts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/protocol/requests/norle_request.h"
#include "norle/server/server_connection.h"

namespace norle::server {

inline constexpr int kSendAttempts = 3;

// A pause in short form: whole seconds rounded half up and "s" from one
// second up ("2s"), whole milliseconds and "ms" below ("500ms"), "0ns" for
// none.
std::string format_pause(std::chrono::milliseconds pause);

// The request's replies that came with it, paired with their requests.
using PrefetchedReplies = std::vector<std::pair<protocol::NorleRequest, ReplyResult>>;

// Sends `request` (an equal copy each time) with sized_timeout(content_bytes)
// per attempt, up to kSendAttempts times while the server refuses it as
// retryable, pausing NORLE_RETRY_BACKOFF_MS (2 s by default), doubled after
// each repeat, with one line on the error stream before each repeat. Any
// other error, and every reply, is returned as it came. When every attempt
// is refused: "the Norle server could not take <what> after 3 attempts
// [(last error id <id>)]; try again later" over the last error.
ReplyResult send_with_retry(ServerConnection& connection, std::string_view what,
                            const protocol::NorleRequest& request, std::uint64_t content_bytes);

// The same; the first attempt also sends `batch` (when given) under the
// same deadline, and when the request's own reply is no error, the batch's
// replies go to `batch_replies`. Later attempts send the request alone.
ReplyResult send_with_retry_prefetching(ServerConnection& connection, std::string_view what,
                                        const protocol::NorleRequest& request,
                                        std::uint64_t content_bytes,
                                        std::optional<std::vector<protocol::NorleRequest>> batch,
                                        PrefetchedReplies& batch_replies);

}  // namespace norle::server
