// Process ids: this process's, and whether another one is still alive.
#pragma once

#include <cstdint>

namespace norle::platform {

using ProcessId = std::uint32_t;

// The calling process's id.
ProcessId current_pid();

// Whether a process with this id exists now. A process that exists but
// belongs to another user counts as alive; id 0 never does.
bool process_alive(ProcessId pid);

}  // namespace norle::platform
