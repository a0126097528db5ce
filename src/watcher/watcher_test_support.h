// Test surroundings: the shared temporary tree and file helpers, log
// records, and running the built norle-watcher as a child process with an
// environment of the test's choosing.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "norle/test_support/file_text.h"
#include "norle/test_support/sandbox.h"

namespace norle::watcher {

// What a step or a command printed.
struct Printed {
  std::string out;
  std::string err;
};

using test_support::read_text;
using test_support::TempTree;
using test_support::write_text;

// One line of a log file: `stamp` is its leading "YYYY-MM-DD HH:MM:SS"
// (empty when the line does not begin with one and a blank), `line` the
// rest.
struct LogRecord {
  std::string stamp;
  std::string line;
};

inline std::vector<LogRecord> log_records(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00 ";
  std::vector<LogRecord> records;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    bool stamped = line.size() >= kShape.size();
    for (std::size_t i = 0; stamped && i < kShape.size(); ++i) {
      const char c = line[i];
      stamped = kShape[i] == '0' ? (c >= '0' && c <= '9') : c == kShape[i];
    }
    if (stamped) {
      records.push_back({std::string(line.substr(0, kShape.size() - 1)),
                         std::string(line.substr(kShape.size()))});
    } else {
      records.push_back({"", std::string(line)});
    }
  }
  return records;
}

struct ChildRun {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Runs the built watcher with `args` in the folder `cwd` and exactly the
// environment `env`, its standard streams captured in files under `scratch`.
inline ChildRun run_watcher(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env,
                            const std::filesystem::path& cwd,
                            const std::filesystem::path& scratch) {
  const std::string out_path = (scratch / "child.out").string();
  const std::string err_path = (scratch / "child.err").string();
  std::vector<std::string> argv_text{NORLE_WATCHER_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0 || !freopen(out_path.c_str(), "w", stdout) ||
        !freopen(err_path.c_str(), "w", stderr)) {
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.out = read_text(out_path);
  run.err = read_text(err_path);
  return run;
}

}  // namespace norle::watcher
