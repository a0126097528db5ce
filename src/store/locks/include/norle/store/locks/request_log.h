// Traces of the requests sent to the Norle server.
#pragma once

#include <string_view>

#include "norle/config/env.h"

namespace norle::store {

// Called for every request the server connection sends, with its
// description: the request's "type" tag, a batch's tags joined by " + ";
// never a token or file content. Appends the description as one line to
// the request log of `traces`; while this thread holds the repository
// lock, also counts the request and writes a "request_under_shared_lock"
// line to their lock log, with a "backtrace" of the caller when they ask
// for backtraces. Failures to write are ignored.
void log_request_under_shared_lock(const config::TraceFiles& traces, std::string_view request);

}  // namespace norle::store
