// Writing a whole buffer to a file descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "norle/base/error.h"

namespace norle::platform {

// The write(2) call write_all makes: the system's, or a test's stand-in.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all of `bytes` to `fd`, going on after a short write and retrying
// after EINTR. Fails with the errno (an OsError) of a refused write, and
// with EIO when a write takes none of a non-empty buffer, rather than trying
// for ever. The caller adds what was being written as context.
base::Status write_all(int fd, std::string_view bytes);
base::Status write_all(int fd, std::string_view bytes, WriteCall call);

}  // namespace norle::platform
