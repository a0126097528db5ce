/*
 * Turns the watcher's arguments into one CommandLine or an error in a single pass, and holds the
 * texts the program prints about itself. Nothing is printed or opened here, and a folder or log
 * name is stored without a look at the disk.
 */
#include "command_line.h"

#include "norle/base/utf8.h"
#include "norle/base/version.h"

namespace norle::watcher {

const std::string_view kHelpText =
    "Background daemon for Norle, started by 'norle watcher' or 'norle connect' in a checkout.\n"
    "Keeps files on disk in step with the workstream, renews claim leases and\n"
    "prints messages and notices for you. With 'norle connect' it also carries your\n"
    "draft between your devices, or keeps a read-only mirror of a workstream.\n"
    "\n"
    "Usage: norle-watcher [--dir <CHECKOUT>] [--log <FILE>] | --version | --help";

std::string version_line() { return "norle-watcher " + std::string(base::kVersion); }

std::string product_line() { return "Norle Watcher " + std::string(base::kVersion); }

namespace {

base::Status check_utf8(std::string_view arg) {
  if (base::is_valid_utf8(arg)) return {};
  // The lossy decoding keeps the message itself valid UTF-8 although the argument is not.
  return base::Error("argument is not valid UTF-8: '" + base::decode_utf8_lossy(arg) + "'");
}

}  // namespace

base::Result<CommandLine> parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    NORLE_TRY(check_utf8(arg));
    if (arg == "--dir" || arg == "--log") {
      std::optional<std::string>& target = arg == "--dir" ? line.dir : line.log;
      // Clearing first lets a trailing option undo an earlier value: "--log w.log --log" ends with
      // no log.
      target.reset();
      if (i + 1 < args.size()) {
        NORLE_TRY(check_utf8(args[i + 1]));
        // Stepping i past the value keeps it from being read as an option in the next round.
        target.emplace(args[++i]);
      }
    } else if (arg == "-V" || arg == "--version") {
      // A fresh value drops any --dir or --log read before this argument.
      return CommandLine{CommandLine::Action::ShowVersion, std::nullopt, std::nullopt};
    } else if (arg == "-h" || arg == "--help") {
      return CommandLine{CommandLine::Action::ShowHelp, std::nullopt, std::nullopt};
    } else {
      std::string message = "unknown argument '";
      message.append(arg).append("'\n\n").append(kHelpText);
      return base::Error(std::move(message));
    }
  }
  return line;
}

}  // namespace norle::watcher
