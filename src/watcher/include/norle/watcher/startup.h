// The watcher process: its entry and its start-up, up to the hand-over to
// the follow tasks, the server connection and the main loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/watcher/watcher_shared.h"

namespace norle::watcher {

// A running piece of the follow machinery (the follow driver, the disk
// watch, the periodic re-sync); destroying it stops it and waits for its
// threads to end.
class RunningTask {
 public:
  virtual ~RunningTask() = default;
};

using SharedPtr = std::shared_ptr<WatcherShared>;

// The pieces start-up hands the checkout to once its shared state is built,
// in the order it calls them. A follow task left empty is not started;
// follow_server must be given. The tasks the pieces hand back run until
// follow_server returns; they are then stopped in the reverse order of
// their start (the follow driver last).
struct WatcherParts {
  // Starts the follow driver task, which runs a follow step whenever flags
  // are raised.
  std::function<std::unique_ptr<RunningTask>(const SharedPtr&)> start_follow_driver;
  // Starts watching the files on disk; called only when drafts are carried.
  // An error is only warned about.
  std::function<base::Result<std::unique_ptr<RunningTask>>(const SharedPtr&)> start_following;
  // Starts the periodic re-sync task.
  std::function<std::unique_ptr<RunningTask>(const SharedPtr&)> start_periodic_resync;
  // Resolves the checkout's connection settings, gets or starts the pooled
  // server connection, and runs the main loop on it until its event queue
  // closes. An error means the settings or the connection were refused.
  std::function<base::Status(const SharedPtr&)> follow_server;
};

// The repository paths under which the checkout at `root` holds the log
// file `log` (relative to the current directory) and its older copy
// ("<log>.1"): the watcher's own files, which are never a change. None when
// the log lies outside the checkout or its folder does not exist.
std::vector<std::string> own_log_files(const std::filesystem::path& root,
                                       const std::filesystem::path& log);

// The start-up, given the arguments after the program's path:
//  - reads the command line; --version and --help print to standard output
//    and succeed;
//  - with --dir makes that directory current ("cannot open <dir>: <system
//    error>"); with --log opens the log file (open_log) after that;
//  - prints the start-up banners for the current directory (the checkout
//    root) and its server address, and the plain-http warning;
//  - without a token says so on the error stream and succeeds;
//  - builds the shared state (a log inside the checkout among the
//    watcher's own files), prints the mode banner, starts the follow
//    pieces and runs follow_server; a refused connection is reported on the
//    error stream and is a success.
// An error ends the process with exit code 1; nothing went through say()
// before any error, so none reaches the log.
base::Status watcher_main_body(std::span<const std::string_view> args, const WatcherParts& parts);

// The process entry: watcher_main_body over argv[1..]. Returns the exit
// code: 0 on success; 1 after printing "Error: <error>" on the error stream.
int watcher_main(int argc, char** argv, const WatcherParts& parts);

}  // namespace norle::watcher
