// git run as a child process beside the watcher's side of a benchmark.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "norle/platform/child_process.h"
#include "norle/platform/run_child.h"

namespace norle::bench {

// Runs `script` with /bin/sh in `root`, git seeing no configuration of the
// user or the system.
inline bool git(const std::filesystem::path& root, std::string script) {
  platform::ChildCommand command = platform::shell_command(std::move(script));
  command.directory = root;
  command.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_AUTHOR_NAME", "bench"},       {"GIT_AUTHOR_EMAIL", "bench@invalid"},
                 {"GIT_COMMITTER_NAME", "bench"},    {"GIT_COMMITTER_EMAIL", "bench@invalid"}};
  const base::Result<platform::CapturedOutput> run = platform::run_capture(command);
  return run.ok() && run->status.success();
}

}  // namespace norle::bench
