// Copying a child's output line by line.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "norle/base/error.h"
#include "norle/platform/unique_fd.h"

namespace norle::platform {

// Receives one line, without its line end, as well-formed UTF-8.
using LineSink = std::function<void(std::string_view line)>;

// Longer lines are passed on in pieces of at most this many bytes, each
// ending on a character boundary where the bytes allow it.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Reads `fd` to its end through an 8 KiB buffer and calls `sink` for each
// line. A line ends at "\n", which is removed with a "\r" before it; bytes
// after the last "\n" form a last line. Bytes that are not UTF-8 are
// replaced by U+FFFD, so no line stops the copy. The descriptor is closed
// at the end. Fails only when reading fails; the lines before are passed on.
base::Status pump_lines(UniqueFd fd, const LineSink& sink);

}  // namespace norle::platform
