// Recursive watches on a folder tree: the interface the watcher holds, so
// that it can be driven by a test double as well as by the kernel back end
// (inotify_watcher.h).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "norle/base/error.h"

namespace norle::platform {

// One entry that changed: created, written, removed, renamed or its
// metadata changed. File reads never count as changes.
struct ChangedPath {
  // Relative to the watched root, components joined by "/"; never empty and
  // never the root itself.
  std::string path;
  // True when the entry is a folder; its path then stands for everything
  // below it as well.
  bool folder = false;

  friend bool operator==(const ChangedPath&, const ChangedPath&) = default;
  friend auto operator<=>(const ChangedPath&, const ChangedPath&) = default;
};

// One batch of changes, as read from the back end in one go.
struct DirChanges {
  // Sorted by path, each entry once.
  std::vector<ChangedPath> paths;
  // True when changes may have been lost (the kernel's event queue
  // overflowed): anything under the root may have changed, whatever `paths`
  // holds. The back end watches every folder again before reporting it.
  bool rescan = false;
};

// Called on the watcher's own thread, one call at a time, with a batch of
// changes or with an error of the watch (a folder that could not be watched,
// the root removed or moved, the event stream failing). An error never
// hides a change: a folder that could not be watched is also reported as
// changed. The callback should return quickly: while it runs, events queue
// up in the kernel.
using DirWatchCallback = std::function<void(base::Result<DirChanges>)>;

// A running watch. Dropping it stops it.
class DirWatcher {
 public:
  virtual ~DirWatcher() = default;

  // Ends the watch. When it returns, the watch's thread has ended and the
  // callback is not running and never runs again. Calling it again does
  // nothing. Must not be called from inside the callback.
  virtual void stop() = 0;
};

// Starts watching `root` and every folder below it, calling `callback` for
// each batch of changes; or the error of starting the watch.
using DirWatcherFactory = std::function<base::Result<std::unique_ptr<DirWatcher>>(
    const std::filesystem::path& root, DirWatchCallback callback)>;

}  // namespace norle::platform
