// Child processes with piped output: starting one, taking its output pipes
// and waiting for it to end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "norle/base/error.h"
#include "norle/platform/process.h"
#include "norle/platform/unique_fd.h"

namespace norle::platform {

// What to start.
struct ChildCommand {
  // A path, or a name looked up in this process's PATH when it holds no "/".
  std::string program;
  // The arguments after the program's name.
  std::vector<std::string> args;
  // The child's working directory; empty for this process's.
  std::filesystem::path directory;
  // Added to this process's environment; a name that is already there takes
  // the value given here.
  std::vector<std::pair<std::string, std::string>> env;
};

// The command interpreter running `text` ("/bin/sh -c <text>"): the text
// reaches it as it is, without quoting.
ChildCommand shell_command(std::string text);

// How a child ended.
struct ExitStatus {
  // The code it exited with, when it ended by itself.
  std::optional<int> code;
  // Otherwise the signal that ended it.
  int signal = 0;

  bool success() const { return code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// A started child. Its standard input reads from /dev/null; its standard
// output and error each go to a pipe whose reading end this object holds
// until taken. Signals start with their default handling and none blocked.
// A child that is dropped without wait() is killed (SIGKILL) and reaped, so
// none is left behind.
class ChildProcess {
 public:
  // Starts `command`. Fails, with the system's error, when the program or
  // the working directory cannot be found or used, or a text holds a NUL
  // byte or an environment name is empty or holds "=".
  static base::Result<ChildProcess> start(const ChildCommand& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The child's id; 0 once it was waited for.
  ProcessId pid() const { return pid_ > 0 ? static_cast<ProcessId>(pid_) : 0; }

  // The reading ends of the output pipes; each can be taken once (an
  // invalid descriptor afterwards).
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Blocks until the child ends. Fails when the system cannot wait for it
  // (it was already waited for, or this process does not reap children).
  base::Result<ExitStatus> wait();

 private:
  ChildProcess(pid_t pid, UniqueFd out, UniqueFd err)
      : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}
  void kill_and_reap();

  pid_t pid_ = -1;  // -1 once reaped
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace norle::platform
