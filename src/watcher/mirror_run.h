// The second half of a mirror step, run without the checkout's locks:
// reporting a change of the mirror, running its command with the list of
// changed files, and recording the run in the state file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/config/settings.h"

namespace norle::watcher {

// What a mirror step found under the locks.
struct MirrorChange {
  std::string head;  // the head now shown, 64 lower-case hex digits
  // The head the state file named before the step; none when it named none.
  std::optional<std::string> previous_head;
  // Checkout-relative paths, sorted, each once.
  std::vector<std::string> changed;
};

// Prints "🪞 '<ws>' is at <head12> (<n> file(s) changed)" and records the
// head in the state file. With a command: writes changed.txt, runs the
// command through "/bin/sh -c" in the checkout with the five NORLE_ mirror
// variables added to the environment, its output copied line by line,
// prints how it ended and records the run. A changed.txt that cannot be
// written is removed, with a warning, and the command runs all the same.
// Failures to write the state file are ignored. Blocks until the command
// has ended.
void report_mirror_change(const std::filesystem::path& root, const config::MirrorSettings& settings,
                          const MirrorChange& change);

// One line of the command's standard output, or of its error stream, as
// "   │ <line>" through say() on the same stream of the watcher.
void pump_child_stdout(std::string_view line);
void pump_child_stderr(std::string_view line);

// `secs` with one decimal, as the run's end line shows it.
std::string one_decimal(double secs);

}  // namespace norle::watcher
