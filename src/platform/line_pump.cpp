#include "norle/platform/line_pump.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "norle/base/utf8.h"

namespace norle::platform {
namespace {

constexpr std::size_t kPumpReadBytes = 8 * 1024;

void emit(std::string_view line, const LineSink& sink) {
  if (base::is_valid_utf8(line)) {
    sink(line);
  } else {
    sink(base::decode_utf8_lossy(line));
  }
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where to cut a line that grew past the limit: before the character that
// straddles the limit, unless the bytes there are no UTF-8 anyway.
std::size_t piece_end(std::string_view text) {
  for (std::size_t cut = kMaxLineBytes; cut + 3 >= kMaxLineBytes; --cut) {
    if (!is_continuation(text[cut])) return cut;
  }
  return kMaxLineBytes;
}

}  // namespace

base::Status pump_lines(UniqueFd fd, const LineSink& sink) {
  char buffer[kPumpReadBytes];
  std::string pending;  // the start of a line that a read cut off
  while (true) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error(errno, "reading a child's output");
    }
    if (n == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = chunk.find('\n')) != std::string_view::npos;) {
      std::string_view line = chunk.substr(0, end);
      if (!pending.empty()) {
        pending.append(line);
        line = pending;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      emit(line, sink);
      pending.clear();
      chunk.remove_prefix(end + 1);
    }
    pending.append(chunk);
    while (pending.size() > kMaxLineBytes) {
      const std::size_t cut = piece_end(pending);
      emit(std::string_view(pending).substr(0, cut), sink);
      pending.erase(0, cut);
    }
  }
  if (!pending.empty()) emit(pending, sink);
  return base::ok_status();
}

}  // namespace norle::platform
