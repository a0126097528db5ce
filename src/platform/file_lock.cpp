#include "norle/platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace norle::platform {

base::Result<LockFile> LockFile::open(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::errno_error(errno);
  return LockFile(UniqueFd(fd));
}

base::Result<LockFile::Attempt> LockFile::try_lock() const {
  while (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Attempt::HeldElsewhere;
    if (errno != EINTR) return base::errno_error(errno);
  }
  return Attempt::Taken;
}

void LockFile::unlock() const {
  if (fd_.valid()) flock(fd_.get(), LOCK_UN);
}

base::Status LockFile::replace_content(std::string_view text) const {
  if (ftruncate(fd_.get(), 0) != 0) return base::errno_error(errno);
  off_t offset = 0;
  while (!text.empty()) {
    const ssize_t n = pwrite(fd_.get(), text.data(), text.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error(errno);
    }
    if (n == 0) return base::errno_error(EIO);
    text.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return base::ok_status();
}

base::Result<std::string> LockFile::read_content() const {
  std::string out;
  char buf[512];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd_.get(), buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error(errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace norle::platform
