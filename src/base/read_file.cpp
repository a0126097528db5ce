/*
 * Reads a whole file into a string, giving an empty optional and no error for a missing file. The
 * size from fstat is only a first guess: read_to_end fills the string up to it, appends whatever
 * more arrives until read returns 0, then cuts the string to the bytes read.
 */
#include "norle/base/read_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norle::base {
namespace {

Error read_error(int err, const std::filesystem::path& path) {
  return errno_error(err, "reading " + path.string());
}

}  // namespace

Status read_to_end(int fd, std::string& bytes, const std::filesystem::path& path) {
  std::size_t filled = 0;
  char spill[4096];
  for (;;) {
    // Past the expected size, reads go to `spill`, so a file that grew is
    // still read whole.
    const bool room = filled < bytes.size();
    const ssize_t n = room ? read(fd, bytes.data() + filled, bytes.size() - filled)
                           : read(fd, spill, sizeof spill);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_error(errno, path);
    }
    if (n == 0) break;
    if (!room) bytes.append(spill, static_cast<std::size_t>(n));
    filled += static_cast<std::size_t>(n);
  }
  // Drops the unfilled tail when the file was shorter than expected.
  bytes.resize(filled);
  return ok_status();
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from blocking.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return read_error(errno, path);
  }
  struct stat st;
  std::string bytes;
  Status done = fstat(fd, &st) == 0 ? ok_status() : Status(read_error(errno, path));
  if (done.ok()) {
    if (S_ISREG(st.st_mode)) bytes.resize(static_cast<std::size_t>(st.st_size));
    done = read_to_end(fd, bytes, path);
  }
  close(fd);
  if (!done.ok()) return std::move(done).error();
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace norle::base
