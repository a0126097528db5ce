#include "norle/platform/inotify_watcher.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "norle/platform/unique_fd.h"
#include "watch_table.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;

// One read takes as many events as fit; each is at most
// sizeof(inotify_event) + NAME_MAX + 1 bytes.
constexpr std::size_t kReadBuffer = 64 * 1024;

// The changes of one read, and the errors met while following them.
struct Batch {
  DirChanges changes;
  std::vector<base::Error> errors;
};

class InotifyWatcher final : public DirWatcher {
 public:
  InotifyWatcher(UniqueFd inotify, UniqueFd wake, std::string root, DirWatchCallback callback)
      : inotify_(std::move(inotify)),
        wake_(std::move(wake)),
        root_(std::move(root)),
        table_(inotify_.get(), root_),
        callback_(std::move(callback)) {}

  ~InotifyWatcher() override { stop(); }

  base::Status watch_tree() { return table_.add_tree("", nullptr); }

  void start_thread() {
    thread_ = std::thread([this] { run(); });
  }

  void stop() override {
    std::lock_guard lock(stop_mutex_);
    if (!thread_.joinable()) return;
    NORLE_CHECK_MSG(thread_.get_id() != std::this_thread::get_id(),
                    "a directory watch stopped from its own callback");
    const std::uint64_t one = 1;
    // An eventfd write of 1 fails only when the counter would overflow,
    // which cannot happen with one writer.
    while (write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }

 private:
  void run();
  void handle(const inotify_event& event, Batch& batch);
  void deliver(Batch& batch);

  UniqueFd inotify_;
  UniqueFd wake_;  // an eventfd that ends the reader thread
  std::string root_;
  WatchTable table_;  // touched only by the reader thread once it runs
  DirWatchCallback callback_;
  std::mutex stop_mutex_;
  std::thread thread_;
};

void InotifyWatcher::run() {
  alignas(inotify_event) char buffer[kReadBuffer];
  pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      callback_(base::errno_error(errno, "waiting for changes under " + root_));
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;

    const ssize_t n = read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      callback_(base::errno_error(errno, "reading changes under " + root_));
      return;
    }
    Batch batch;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      handle(*event, batch);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (batch.changes.rescan) {
      // Folders created while events were lost have no watch yet, and the
      // watches of folders removed meanwhile are stale.
      base::Status rebuilt = table_.rebuild();
      if (!rebuilt.ok()) batch.errors.push_back(std::move(rebuilt).error());
    }
    deliver(batch);
  }
}

void InotifyWatcher::handle(const inotify_event& event, Batch& batch) {
  if (event.mask & IN_Q_OVERFLOW) {
    batch.changes.rescan = true;
    return;
  }
  const std::string* folder = table_.folder_of(event.wd);
  if (folder == nullptr) return;  // a watch already dropped
  if (event.mask & IN_IGNORED) {
    if (table_.forget(event.wd))
      batch.errors.emplace_back(root_ + ": the watched folder was removed");
    return;
  }
  const std::string_view name(event.name, event.len == 0 ? 0 : strnlen(event.name, event.len));
  if (name.empty()) {
    // The folder itself: its parent reports the same change by name, except
    // for the root.
    if (folder->empty() && (event.mask & IN_MOVE_SELF)) {
      batch.errors.emplace_back(root_ + ": the watched folder was moved");
    }
    return;
  }

  std::string path = join_relative(*folder, name);
  const bool is_folder = (event.mask & IN_ISDIR) != 0;
  if (is_folder && (event.mask & IN_MOVED_FROM)) table_.remove_tree(path);
  if (is_folder && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
    // Whatever went into the folder before its watch began has no event of
    // its own: report it from the listing.
    base::Status watched = table_.add_tree(path, &batch.changes.paths);
    if (!watched.ok()) batch.errors.push_back(std::move(watched).error());
  }
  batch.changes.paths.push_back({std::move(path), is_folder});
}

void InotifyWatcher::deliver(Batch& batch) {
  std::vector<ChangedPath>& paths = batch.changes.paths;
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (!paths.empty() || batch.changes.rescan) callback_(std::move(batch.changes));
  for (base::Error& error : batch.errors) callback_(std::move(error));
}

}  // namespace

base::Result<std::unique_ptr<DirWatcher>> start_inotify_watcher(const fs::path& root,
                                                                DirWatchCallback callback) {
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  if (ec) return base::errno_error(ec.value(), "watching " + root.string());
  std::string root_text = absolute.lexically_normal().string();
  while (root_text.size() > 1 && root_text.ends_with('/')) root_text.pop_back();

  UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return base::errno_error(errno, "starting a watch of " + root_text);
  UniqueFd wake(eventfd(0, EFD_CLOEXEC));
  if (!wake) return base::errno_error(errno, "starting a watch of " + root_text);

  auto watcher = std::make_unique<InotifyWatcher>(std::move(inotify), std::move(wake),
                                                  std::move(root_text), std::move(callback));
  NORLE_TRY(watcher->watch_tree());
  watcher->start_thread();
  return std::unique_ptr<DirWatcher>(std::move(watcher));
}

}  // namespace norle::platform
