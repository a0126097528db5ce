// Running a child to its end: with its output copied line by line as it
// comes, or with its output captured.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "norle/base/error.h"
#include "norle/platform/child_process.h"
#include "norle/platform/line_pump.h"

namespace norle::platform {

// The outcome of run_with_output().
struct ChildRun {
  // How the child ended; an error when it could not be started (`started`
  // is false) or could not be waited for.
  base::Result<ExitStatus> status;
  bool started = false;
  // From the call until the child had ended and its output was read.
  std::chrono::steady_clock::duration elapsed{};
};

// Starts `command` and copies its standard output to `on_stdout` and its
// standard error to `on_stderr`, each on a thread of its own (so the two
// sinks may be called at the same time), as pump_lines() reads them. Waits
// for the child to end, then for both copies: a child that leaves a
// process behind holding its output open is waited for until that one
// closes it too.
ChildRun run_with_output(const ChildCommand& command, const LineSink& on_stdout,
                         const LineSink& on_stderr);

// A child's captured output.
struct CapturedOutput {
  ExitStatus status;
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error
};

// Runs `command` to its end and captures both its streams, each up to
// `limit` bytes (what comes after is read and dropped). Fails when the child
// cannot be started or waited for, or reading its output fails.
base::Result<CapturedOutput> run_capture(const ChildCommand& command, std::size_t limit = 1 << 20);

}  // namespace norle::platform
