// The DirWatcher back end over Linux inotify.
//
// Every folder under the root gets a watch of its own. Folders that appear
// later (created or moved in) are watched as their event arrives and then
// listed, so that what was put in them before their watch began is reported
// too; folders removed or moved away lose their watches. An overflow of the
// kernel's event queue is reported as a batch with `rescan` set, after every
// folder was watched again. The reader thread blocks in poll() between
// events: an idle watch costs no CPU.
#pragma once

#include <filesystem>
#include <memory>

#include "norle/base/error.h"
#include "norle/platform/dir_watcher.h"

namespace norle::platform {

// Watches `root` (followed when it is a symbolic link) and every folder
// below it (symbolic links below are not followed). Fails when inotify is
// not available, the root cannot be watched, or the kernel's limit of
// watches is reached; folders that vanish or cannot be read while they are
// listed are left out. Fits DirWatcherFactory.
base::Result<std::unique_ptr<DirWatcher>> start_inotify_watcher(const std::filesystem::path& root,
                                                                DirWatchCallback callback);

}  // namespace norle::platform
