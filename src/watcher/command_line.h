// The watcher's command line and the texts it prints about itself.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::watcher {

// "norle-watcher <version>", printed by --version and atop --help.
std::string version_line();
// "Norle Watcher <version>", the start of the line a run begins with.
std::string product_line();
// Six lines, without a line end after the last.
extern const std::string_view kHelpText;

struct CommandLine {
  enum class Action { Run, ShowVersion, ShowHelp };

  Action action = Action::Run;
  // Only meaningful for Action::Run.
  std::optional<std::string> dir;
  std::optional<std::string> log;

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Reads the arguments after the program's path, left to right: "--dir" and
// "--log" take the next argument as it stands (even one beginning with "-";
// none left unsets the value), a later one replacing an earlier one;
// "-V"/"--version" and "-h"/"--help" end the reading at once. Arguments
// after the one that ends the reading are not examined.
//
// Fails with "unknown argument '<arg>'", a blank line and the help text for
// any other argument, and with "argument is not valid UTF-8: '<arg>'" for
// an examined argument that is not UTF-8 text.
base::Result<CommandLine> parse_command_line(std::span<const std::string_view> args);

}  // namespace norle::watcher
