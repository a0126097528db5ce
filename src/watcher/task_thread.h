// The threads of the watcher's follow tasks.
#pragma once

#include <functional>
#include <thread>

namespace norle::watcher {

// Starts a thread that runs `body` with the run-time context of the calling
// thread installed, so that what it prints and reads goes where the
// caller's would.
std::thread start_task_thread(std::function<void()> body);

}  // namespace norle::watcher
