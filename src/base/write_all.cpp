/*
 * Writes all the bytes to a descriptor, resuming after short writes and EINTR; `call` can replace
 * ::write.
 */
#include "norle/base/write_all.h"

#include <errno.h>
#include <unistd.h>

namespace norle::base {

Status write_all(int fd, std::string_view bytes) { return write_all(fd, bytes, ::write); }

Status write_all(int fd, std::string_view bytes, WriteCall call) {
  while (!bytes.empty()) {
    const ssize_t n = call(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    // Zero means no progress, so it becomes an error where a retry could loop forever.
    if (n == 0) return errno_error(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

}  // namespace norle::base
