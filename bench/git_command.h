// git run as a child process beside the watcher's side of a benchmark.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "norle/platform/child_process.h"
#include "norle/platform/run_child.h"

namespace norle::bench {

// Runs `script` with /bin/sh in `root`, git seeing no configuration of the
// user or the system. Its automatic gc is off: started detached after a
// commit, it would run beside the next measure and delete objects while the
// benchmark clears the checkout.
inline bool git(const std::filesystem::path& root, std::string script) {
  platform::ChildCommand command = platform::shell_command(std::move(script));
  command.directory = root;
  command.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_CONFIG_COUNT", "2"},
                 {"GIT_CONFIG_KEY_0", "gc.auto"},
                 {"GIT_CONFIG_VALUE_0", "0"},
                 {"GIT_CONFIG_KEY_1", "maintenance.auto"},
                 {"GIT_CONFIG_VALUE_1", "false"},
                 {"GIT_AUTHOR_NAME", "bench"},
                 {"GIT_AUTHOR_EMAIL", "bench@invalid"},
                 {"GIT_COMMITTER_NAME", "bench"},
                 {"GIT_COMMITTER_EMAIL", "bench@invalid"}};
  const base::Result<platform::CapturedOutput> run = platform::run_capture(command);
  return run.ok() && run->status.success();
}

}  // namespace norle::bench
