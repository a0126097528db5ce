// The lock log: one compact JSON line per event, in the file a handle's
// trace settings name. Tracing never fails an operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "norle/json/value.h"
#include "norle/store/locks/lock_guards.h"

namespace norle::store::detail {

// Appends `event` with "pid" and "session" (this process's acting session)
// set, keys in byte order, to `lock_log` unless it is empty.
void write_lock_log(const std::string& lock_log, json::Object event);

// The "released" event of the lock named `lock` ("shared" or
// "session:<session>").
void log_lock_release(const std::string& lock_log, const LockTimes& times, std::string_view lock,
                      std::uint32_t requests);

}  // namespace norle::store::detail
