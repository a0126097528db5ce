#include "norle/platform/run_child.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

namespace norle::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what is ready on `fd` into `out` (up to `limit` bytes in all);
// false at the end of the stream.
base::Result<bool> read_some(UniqueFd& fd, std::string& out, std::size_t limit) {
  char buffer[8 * 1024];
  while (true) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::errno_error(errno, "reading a child's output");
    }
    if (n == 0) {
      fd.reset();
      return false;
    }
    const std::size_t room = limit - std::min(limit, out.size());
    out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    return true;
  }
}

}  // namespace

ChildRun run_with_output(const ChildCommand& command, const LineSink& on_stdout,
                         const LineSink& on_stderr) {
  const Clock::time_point began = Clock::now();
  base::Result<ChildProcess> child = ChildProcess::start(command);
  if (!child.ok()) return {std::move(child).error(), false, Clock::now() - began};

  // The copies end at the end of their pipe, which comes when the child and
  // everything it left running have closed it. A read error ends a copy
  // early; the pipe is then closed and the child no longer blocks on it.
  std::thread out_copy([fd = child->take_stdout(), &on_stdout]() mutable {
    (void)pump_lines(std::move(fd), on_stdout);
  });
  std::thread err_copy([fd = child->take_stderr(), &on_stderr]() mutable {
    (void)pump_lines(std::move(fd), on_stderr);
  });
  base::Result<ExitStatus> status = child->wait();
  out_copy.join();
  err_copy.join();
  return {std::move(status), true, Clock::now() - began};
}

base::Result<CapturedOutput> run_capture(const ChildCommand& command, std::size_t limit) {
  ChildProcess child = NORLE_TRY(ChildProcess::start(command));
  UniqueFd fds[2] = {child.take_stdout(), child.take_stderr()};
  std::string texts[2];
  while (fds[0] || fds[1]) {
    pollfd polled[2];
    for (int i = 0; i < 2; ++i) polled[i] = {fds[i].get(), POLLIN, 0};  // -1 is skipped
    if (poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return base::errno_error(errno, "reading a child's output");
    }
    for (int i = 0; i < 2; ++i) {
      if (polled[i].revents == 0) continue;
      NORLE_TRY(read_some(fds[i], texts[i], limit));
    }
  }
  const ExitStatus status = NORLE_TRY(child.wait());
  return CapturedOutput{status, std::move(texts[0]), std::move(texts[1])};
}

}  // namespace norle::platform
