// The lock log: one compact JSON line per event, in the file named by
// NORLE_LOCK_LOG. Tracing never fails an operation.
#pragma once

#include <cstdint>
#include <string_view>

#include "norle/json/value.h"
#include "norle/store/lock_guards.h"

namespace norle::store::detail {

// Appends `event` with "pid" and "session" (this process's acting session)
// set, keys in byte order, when NORLE_LOCK_LOG names a file.
void write_lock_log(json::Object event);

// The "released" event of the lock named `lock` ("shared" or
// "session:<session>").
void log_lock_release(const LockTimes& times, std::string_view lock, std::uint32_t requests);

}  // namespace norle::store::detail
