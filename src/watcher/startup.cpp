#include "norle/watcher/startup.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "main_loop.h"
#include "norle/config/remote_url.h"
#include "norle/config/settings.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/repo_path.h"
#include "say.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotLoggedIn =
    "⚠️  Not logged in (run 'norle login' or set NORLE_TOKEN): there is nothing to follow.";

std::optional<std::string> mode_banner(const WatcherShared& shared) {
  if (const std::optional<config::MirrorSettings>& mirror = shared.settings().mirror) {
    std::string banner = "🪞 Mirror of '" + mirror->workstream + "' (read-only)";
    if (mirror->on_change) banner += "; after each change: " + *mirror->on_change;
    return banner;
  }
  if (shared.carry_draft()) {
    return "☁️  Carrying your draft between your devices (this one is '" + shared.device() +
           "')";
  }
  return std::nullopt;
}

// The started pieces, in the order they are started; destroyed in reverse.
struct RunningPieces {
  std::unique_ptr<RunningTask> driver;
  std::unique_ptr<RunningTask> watch;
  std::unique_ptr<RunningTask> periodic;
};

void start_follow_pieces(const SharedPtr& shared, const WatcherParts& parts,
                         RunningPieces& running) {
  if (parts.start_follow_driver) running.driver = parts.start_follow_driver(shared);
  if (shared->carry_draft() && parts.start_following) {
    base::Result<std::unique_ptr<RunningTask>> started = parts.start_following(shared);
    if (started) {
      running.watch = std::move(*started);
      // What was saved before the watch began has no event of its own. In
      // server mode the check waits for the connection (the main loop).
      if (!checkout_in_server_mode(shared->root())) shared->request_disk_check();
    } else {
      say(true, "⚠️  Cannot watch files on disk (" + started.error().to_string() +
                    "): edits are added when the draft is next carried.");
    }
  }
  if (parts.start_periodic_resync) running.periodic = parts.start_periodic_resync(shared);
}

}  // namespace

std::vector<std::string> own_log_files(const fs::path& root, const fs::path& log) {
  // The file's own name as the folder lists it: a link there is the file
  // the checkout holds, whatever it leads to.
  platform::Files& files = platform::files();
  std::error_code ec;
  const fs::path absolute = fs::absolute(log, ec);
  if (ec) return {};
  const base::Result<fs::path> folder = files.canonical(absolute.parent_path());
  if (!folder.ok()) return {};
  const base::Result<fs::path> checkout = files.canonical(root);
  if (!checkout.ok()) return {};
  const fs::path inside = (*folder / log.filename()).lexically_relative(*checkout);
  if (inside.empty() || *inside.begin() == "..") return {};
  base::Result<std::string> key = protocol::canonical_repo_path(inside.generic_string());
  if (!key.ok()) return {};
  return {*key, *key + ".1"};
}

base::Status watcher_main_body(std::span<const std::string_view> args, const WatcherParts& parts) {
  // A console program on Linux already writes to the terminal of the
  // process that started it: there is no console to attach to.
  const CommandLine line = NORLE_TRY(parse_command_line(args));
  switch (line.action) {
    case CommandLine::Action::ShowVersion:
      print_line(false, version_line());
      return {};
    case CommandLine::Action::ShowHelp:
      print_line(false, version_line() + "\n\n" + std::string(kHelpText));
      return {};
    case CommandLine::Action::Run:
      break;
  }

  if (line.dir && ::chdir(line.dir->c_str()) != 0) {
    return base::errno_error(errno, "cannot open " + *line.dir);
  }
  if (line.log) NORLE_TRY(open_log(*line.log));
  std::error_code ec;
  const fs::path root = fs::current_path(ec);
  if (ec) return base::errno_error(ec.value(), "reading the current directory");

  const std::string server_url = config::service_url(true, &root);
  say(false, product_line() + " starting in " + root.string());
  say(false, "Following this checkout's workstream on the Norle Server (" +
                 config::display_url(server_url) + ")...");
  config::warn_plain_http(server_url);

  if (!config::auth_token()) {
    say(true, kNotLoggedIn);
    return {};
  }

  const SharedPtr shared = WatcherShared::create(
      root, line.log ? own_log_files(root, *line.log) : std::vector<std::string>{});
  if (std::optional<std::string> banner = mode_banner(*shared)) say(false, *banner);
  RunningPieces running;  // kept until the server is no longer followed
  start_follow_pieces(shared, parts, running);

  base::Status served = parts.follow_server(shared);
  if (!served) say(true, "⚠️  " + served.error().to_string());
  return {};
}

int watcher_main(int argc, char** argv, const WatcherParts& parts) {
  // Console and log writes never end the process, not even to a closed pipe.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  base::Status status = watcher_main_body(args, parts);
  if (status) return 0;
  print_line(true, "Error: " + status.error().to_string());
  return 1;
}

}  // namespace norle::watcher
