// The built norle-watcher running as a child process until the test ends
// it, its standard streams going to files the test can poll.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "watcher_test_support.h"

namespace norle::watcher {

// How often `needle`, not empty, stands in `text` without overlapping.
inline std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Ended with SIGTERM when dropped.
class RunningWatcher {
 public:
  static constexpr std::chrono::seconds kPatience{60};

  // `args` follow the program's path on its command line.
  RunningWatcher(const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                 const std::filesystem::path& scratch, std::vector<std::string> args = {})
      : out_path_(scratch / "watcher.out"), err_path_(scratch / "watcher.err") {
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = NORLE_WATCHER_EXE;
    std::vector<char*> argv{exe.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Emptied before the child runs: a scratch folder reused after an
    // earlier watcher must not show that one's lines as this one's.
    std::ofstream(out_path_, std::ios::trunc);
    std::ofstream(err_path_, std::ios::trunc);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0 || !freopen(out_path_.c_str(), "w", stdout) ||
          !freopen(err_path_.c_str(), "w", stderr)) {
        _exit(127);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~RunningWatcher() { stop(); }
  RunningWatcher(const RunningWatcher&) = delete;
  RunningWatcher& operator=(const RunningWatcher&) = delete;

  // The watcher's process id; -1 once it has ended and been reaped.
  pid_t pid() const { return pid_; }

  std::string out() const { return read_text(out_path_); }
  std::string err() const { return read_text(err_path_); }

  // Whether standard output (error) came to hold `text` at least `times`
  // times within kPatience, while the watcher ran.
  bool wait_for_out(const std::string& text, std::size_t times = 1) {
    return wait_until([&] { return occurrences(out(), text) >= times; });
  }
  bool wait_for_err(const std::string& text, std::size_t times = 1) {
    return wait_until([&] { return occurrences(err(), text) >= times; });
  }

  // Whether `done` came to hold within kPatience, while the watcher ran.
  bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline || !running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Ends the watcher at once, wherever it is, as a crash would; false when
  // it had ended already.
  bool kill_now() {
    if (!running()) return false;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return true;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // Reaps the child once it has ended, so that stop() never signals a
  // process id the system gave to another.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  pid_t pid_ = -1;
};

}  // namespace norle::watcher
