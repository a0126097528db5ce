// Threads with a chosen name and stack size.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "norle/base/error.h"

namespace norle::platform {

// The longest thread name the system keeps, in bytes.
inline constexpr std::size_t kThreadNameMax = 15;

// Starts `body` on a new detached thread named `name` (cut to
// kThreadNameMax bytes) with a stack of `stack_bytes`. The thread is never
// joined; it ends when `body` returns. Fails with the system's error when
// the thread cannot be made; `body` is then dropped without running.
base::Status start_detached_thread(std::string_view name, std::size_t stack_bytes,
                                   std::function<void()> body);

}  // namespace norle::platform
