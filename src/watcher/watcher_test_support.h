// Test surroundings: a temporary folder holding a home directory and a
// checkout, file helpers, and running the built norle-watcher as a child
// process with an environment of the test's choosing.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norle::watcher {

// What a step or a command printed.
struct Printed {
  std::string out;
  std::string err;
};

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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

// A temporary folder with "home/.norle" and "checkout/.norle", removed at
// the end.
class TempTree {
 public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norle-watcher-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    // The checkout root as the process sees it after changing into it.
    root_ = std::filesystem::canonical(pattern);
    std::filesystem::create_directories(home() / ".norle");
    std::filesystem::create_directories(checkout() / ".norle");
  }
  ~TempTree() { std::filesystem::remove_all(root_); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path checkout() const { return root_ / "checkout"; }
  void write_checkout_config(std::string_view json) {
    write_file(checkout() / ".norle" / "config.json", json);
  }

 private:
  std::filesystem::path root_;
};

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
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

}  // namespace norle::watcher
