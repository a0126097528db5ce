#include "norle/platform/process.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <limits>

namespace norle::platform {

ProcessId current_pid() { return static_cast<ProcessId>(getpid()); }

bool process_alive(ProcessId pid) {
  // kill() takes a signed id: 0 and the ids past its range would name a
  // process group or every process, never one process.
  if (pid == 0 || pid > static_cast<ProcessId>(std::numeric_limits<pid_t>::max())) return false;
  if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace norle::platform
