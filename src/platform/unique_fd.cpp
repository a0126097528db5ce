#include "norle/platform/unique_fd.h"

#include <unistd.h>

namespace norle::platform {

void UniqueFd::reset(int fd) {
  // Linux frees the descriptor even when close() reports EINTR, so there is
  // nothing to retry.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace norle::platform
