// The commands of norle-probe, by name. Each command takes its arguments
// (the words after its name), reads standard input if it needs to, writes
// its report to standard output and returns the exit status: 0 for a
// success, 1 for a refusal it reported, 2 for a bad command line (after
// printing its usage to standard error).
//
// A command is added with one line in commands.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace norle::probe {

using Args = std::span<const std::string_view>;

struct Command {
  std::string_view name;
  std::string_view usage;  // the words after the name, e.g. "<Type> <text|buffered|value>"
  int (*run)(Args args);
};

std::span<const Command> commands();
// The command named `name`, or null.
const Command* find_command(std::string_view name);

// Standard input, whole.
std::string read_stdin();
// Prints "usage: norle-probe <name> <usage>" to standard error; returns 2.
int usage_error(const Command& command);

// `norle-probe json <Type> <text|buffered|value>` (probe.h).
int run_json(Args args);

}  // namespace norle::probe
