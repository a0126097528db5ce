// Traces of the requests sent to the Norle server.
#pragma once

#include <string_view>

namespace norle::store {

// Called for every request the server connection sends, with its
// description: the request's "type" tag, a batch's tags joined by " + ";
// never a token or file content. Appends the description as one line to
// the file named by NORLE_REQUEST_LOG; while this thread holds the
// repository lock, also counts the request and writes a
// "request_under_shared_lock" line to the lock log, with a "backtrace" of
// the caller when NORLE_LOCK_LOG_BACKTRACE is in the process environment.
// Failures to write are ignored.
void log_request_under_shared_lock(std::string_view request);

}  // namespace norle::store
