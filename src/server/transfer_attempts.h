// What the two piece-wise transfers share: their attempts and the error of
// a reply of the wrong kind.
#pragma once

#include <functional>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/server/large_blobs.h"

namespace norle::server::large_blobs {

// Whether a failed attempt may be resumed: the connection was lost (or a
// reply did not come), or the server refused it as retryable.
bool is_resumable(const base::Error& error);

// Runs `attempt` up to kAttempts times while it fails resumably, printing
// "note: <label> was interrupted (<error>); resuming in <s>s" and pausing
// 2, 4, 8, 16 and 32 s before the next. Returns the first success, the
// first error that is not resumable, or the last error.
base::Status run_attempts(std::string_view label, const Pause& pause,
                          const std::function<base::Status()>& attempt);

// "unexpected reply from the Norle server: <reply>", the reply in its
// diagnostic form.
base::Error unexpected_transfer_reply(const protocol::NorleResponse& reply);

}  // namespace norle::server::large_blobs
