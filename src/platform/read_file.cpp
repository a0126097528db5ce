/*
 * Reads a whole file into a string, even when it holds more or less than expected, and can report
 * a missing file as an empty optional instead of an error.
 */
#include "norle/platform/read_file.h"

#include <errno.h>
#include <unistd.h>

#include "norle/platform/files.h"

namespace norle::platform {

// `bytes` comes in sized to the expected length. With 10 expected, a file of 12 fills those and
// appends 2, and a file of 7 is cut back to 7.
base::Status read_to_end(int fd, std::string& bytes, const std::filesystem::path& path) {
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
      return file_error(errno, "reading", path);
    }
    if (n == 0) break;
    if (!room) bytes.append(spill, static_cast<std::size_t>(n));
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return base::ok_status();
}

base::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  base::Result<std::unique_ptr<File>> opened = files().open(path, OpenFor::Read);
  if (!opened.ok()) {
    // Only ENOENT counts as missing; a path through a plain file gives ENOTDIR and stays an error.
    if (error_code_of(opened.error()) == ENOENT) return std::optional<std::string>();
    return std::move(opened).error();
  }
  File& file = **opened;
  const FileInfo info = NORLE_TRY(file.info());
  std::string bytes = NORLE_TRY(file.read_rest(info.kind == FileKind::Regular ? info.size : 0));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace norle::platform
