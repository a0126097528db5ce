/*
 * Writes a whole buffer through a write-like call, going on after short writes and interruptions.
 */
#include "norle/platform/write_all.h"

#include <errno.h>
#include <unistd.h>

namespace norle::platform {

base::Status write_all(int fd, std::string_view bytes) { return write_all(fd, bytes, ::write); }

base::Status write_all(int fd, std::string_view bytes, WriteCall call) {
  while (!bytes.empty()) {
    const ssize_t n = call(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error(errno);
    }
    // No progress and no errno: trying again could loop forever, so it becomes EIO.
    if (n == 0) return base::errno_error(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::ok_status();
}

}  // namespace norle::platform
