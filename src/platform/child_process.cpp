/*
 * Starts a program with its output and error streams on two pipes, and later reaps it.
 * ChildProcess::start checks the texts, opens the pipes, builds the argument and environment
 * arrays and spawns; a failure on the way comes back as an error naming the program. The resulting
 * ChildProcess owns the pid and both read ends. Its pid_ is -1 once the child is reaped or handed
 * to another object, which keeps wait and the destructor from acting on one child twice.
 */
#include "norle/platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

extern char** environ;

namespace norle::platform {
namespace {

// The pieces posix_spawn() takes, released in any case.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// A pipe whose ends close on exec and are numbered 3 or above, so that
// making them the child's fd 1 and 2 always works, even in a process whose
// own standard streams are closed.
base::Status make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::errno_error(errno, "creating a pipe");
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (UniqueFd& end : ends) {
    if (end.get() >= 3) continue;
    // With stdin closed, pipe2 can hand out 0. A write end left below 3 could be overwritten in
    // the child by /dev/null or the other stream, so it is copied to the lowest free number from 3
    // up, and reset closes the original.
    const int moved = fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return base::errno_error(errno, "creating a pipe");
    end.reset(moved);
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return base::ok_status();
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// C strings end at the first NUL, so a text holding one would reach the child cut short. A name
// with '=' would be split in the wrong place: A=B with value c reads back as A with value B=c.
base::Status check_texts(const ChildCommand& command) {
  if (command.program.empty() || has_nul(command.program)) {
    return base::Error("invalid program name");
  }
  for (const std::string& arg : command.args) {
    if (has_nul(arg)) return base::Error("an argument holds a NUL byte");
  }
  if (has_nul(command.directory.native()))
    return base::Error("the working folder holds a NUL byte");
  for (const auto& [name, value] : command.env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name)) {
      return base::Error("invalid environment variable name '" + name + "'");
    }
    if (has_nul(value)) return base::Error("environment variable " + name + " holds a NUL byte");
  }
  return base::ok_status();
}

// This process's environment with `extra` laid over it, as "NAME=value".
std::vector<std::string> child_environment(const ChildCommand& command) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    // An inherited entry is dropped when command.env has its name: PATH=/bin with an extra
    // PATH=/opt leaves just PATH=/opt.
    for (const auto& extra : command.env) replaced = replaced || extra.first == name;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : command.env) entries.push_back(name + '=' + value);
  return entries;
}

// The result borrows the strings' buffers and ends in the null that exec needs. The texts must
// outlive it and stay unchanged, since growing their vector could move them.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildCommand shell_command(std::string text) {
  return ChildCommand{"/bin/sh", {"-c", std::move(text)}, {}, {}};
}

base::Result<ChildProcess> ChildProcess::start(const ChildCommand& command) {
  const std::string what = "starting " + command.program;
  NORLE_TRY(check_texts(command).context(what));
  if (!command.directory.empty()) {
    // posix_spawn() gives the same error for a missing folder as for a
    // missing program; look first, so the message names the right one.
    struct stat st;
    if (stat(command.directory.c_str(), &st) != 0) {
      return base::errno_error(errno, command.directory.string()).context(what);
    }
    if (!S_ISDIR(st.st_mode))
      return base::errno_error(ENOTDIR, command.directory.string()).context(what);
  }

  UniqueFd out_read, out_write, err_read, err_write;
  NORLE_TRY(make_pipe(out_read, out_write).context(what));
  NORLE_TRY(make_pipe(err_read, err_write).context(what));

  SpawnActions spawn;
  // Spawn file actions run in the order added. Closing from 3 up has to come after the two dup2
  // steps, because it closes the pipe ends they copy from.
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&spawn.actions, err_write.get(), 2);
  if (!command.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&spawn.actions, command.directory.c_str());
  }
  // Descriptors of this process that lack close-on-exec stay out of the child.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);

  // Blocked and ignored signals stay so across exec, so the child is given an empty mask and
  // default actions whatever this process has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&spawn.attr, &none);
  posix_spawnattr_setsigdefault(&spawn.attr, &all);
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.args.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = child_environment(command);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  const int err = posix_spawnp(&pid, command.program.c_str(), &spawn.actions, &spawn.attr,
                               argv.data(), envp.data());
  if (err != 0) return base::errno_error(err).context(what);
  // Both write ends close here with their locals; while this process held them, a reader would
  // never see end of file.
  return ChildProcess(pid, std::move(out_read), std::move(err_read));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far goes first: overwriting pid_ would leave it running and unreaped.
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

void ChildProcess::kill_and_reap() {
  // A pid of 0 or -1 would make kill signal this process's group or nearly every process it may
  // reach, so the guard must precede it.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Reads neither pipe, so a child blocked on a full one does not exit until someone drains it. A
// second call gives ECHILD.
base::Result<ExitStatus> ChildProcess::wait() {
  if (pid_ <= 0) return base::errno_error(ECHILD, "waiting for a child process");
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    // Whatever the reason, this process can no longer reap the child.
    const pid_t pid = std::exchange(pid_, -1);
    return base::errno_error(err, "waiting for process " + std::to_string(pid));
  }
  pid_ = -1;
  // Exit code 3 gives {3, 0}; death by SIGKILL gives {nullopt, 9}.
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), 0};
  return ExitStatus{std::nullopt, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace norle::platform
