#include "norle/base/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "norle/base/uuid.h"

namespace norle::base {
namespace {

namespace fs = std::filesystem;

std::filesystem::path temporary_sibling(const fs::path& target, TempName temp_name) {
  std::string name = temp_name == TempName::AfterTarget ? target.filename().string() : "";
  name += ".tmp-";
  name += std::to_string(getpid());
  name += '-';
  name += Uuid::new_v4().to_string();
  return target.parent_path() / name;
}

Status write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno, "writing " + path.string());
    }
    // A regular file never takes zero bytes of a non-empty write; do not
    // spin if one does.
    if (n == 0) return errno_error(EIO, "writing " + path.string());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

Status sync_fd(int fd, const fs::path& path) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno_error(errno, "syncing " + path.string());
  }
  return ok_status();
}

Status sync_directory(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno, "opening directory " + dir.string());
  Status synced = sync_fd(fd, dir);
  close(fd);
  return synced;
}

// Writes, flushes and closes the new file; `fd` is closed on every path.
Status fill_and_close(int fd, std::string_view bytes, const fs::path& path) {
  Status done = write_all(fd, bytes, path);
  if (done.ok()) done = sync_fd(fd, path);
  // Linux closes the descriptor even when close() reports EINTR.
  if (close(fd) != 0 && errno != EINTR && done.ok()) {
    done = errno_error(errno, "closing " + path.string());
  }
  return done;
}

Status replace(const fs::path& target, std::string_view bytes, TempName temp_name) {
  const fs::path temp = temporary_sibling(target, temp_name);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno_error(errno, "creating " + temp.string());

  Status written = fill_and_close(fd, bytes, temp);
  if (written.ok() && rename(temp.c_str(), target.c_str()) != 0) {
    written = errno_error(errno, "renaming " + temp.string() + " to " + target.string());
  }
  if (!written.ok()) {
    unlink(temp.c_str());
    return written;
  }

  const fs::path dir = target.parent_path();
  return sync_directory(dir.empty() ? fs::path(".") : dir);
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes, TempName temp_name) {
  return replace(target, bytes, temp_name).with_context([&] {
    return "writing " + target.string();
  });
}

}  // namespace norle::base
