// Reading a whole file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "norle/base/error.h"

namespace norle::platform {

// The whole content of the file at `path`, or none when no file is there
// (ENOENT). Any other failure, a directory among them, is "reading <path>:
// <error>" with the OsError payload. Opening does not wait for a writer of
// a FIFO.
base::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// Reads the open file `fd` to its end into `bytes`, whose size on entry is
// the expected length (so a regular file needs one allocation); a file that
// grew meanwhile is still read whole. Fails with "reading <path>: <error>".
base::Status read_to_end(int fd, std::string& bytes, const std::filesystem::path& path);

}  // namespace norle::platform
