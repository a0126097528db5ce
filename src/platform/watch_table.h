// The inotify watches of one folder tree: which watch descriptor stands for
// which folder. Used only by the watch's reader thread (and by the start-up
// before that thread runs), so it takes no lock.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "norle/base/error.h"
#include "norle/platform/dir_watcher.h"

namespace norle::platform {

class WatchTable {
 public:
  // `root` is the absolute path of the tree; `inotify_fd` stays owned by
  // the caller.
  WatchTable(int inotify_fd, std::string root);

  // Watches the folder `rel` ("" for the root) and every folder below it;
  // each folder is watched before it is listed, so nothing put in it goes
  // unseen. With `found`, every entry below `rel` is appended to it. A
  // folder that vanished or cannot be read is skipped silently; another
  // failure to watch a folder (the kernel's limit of watches) does not stop
  // the walk, and the first such failure is the result. For the root,
  // every failure is an error.
  base::Status add_tree(const std::string& rel, std::vector<ChangedPath>* found);

  // Drops the watches of the folder `rel` and of every folder below it.
  void remove_tree(std::string_view rel);

  // Forgets a watch that the kernel removed. True when it was the root's.
  bool forget(int wd);

  // Watches every folder of the tree afresh and drops the watches of
  // folders that are gone: for when events were lost. The result is as for
  // add_tree() of the root.
  base::Status rebuild();

  // The folder that a watch stands for (relative, "" for the root), or null
  // for a watch that was dropped.
  const std::string* folder_of(int wd) const {
    auto it = folders_.find(wd);
    return it == folders_.end() ? nullptr : &it->second;
  }

  std::size_t size() const { return folders_.size(); }

 private:
  std::string full_path(const std::string& rel) const;
  // Watches one folder; the descriptor, or -1 with `err` set.
  int watch(const std::string& rel, int& err) const;

  int inotify_fd_;
  std::string root_;
  std::unordered_map<int, std::string> folders_;
  int root_wd_ = -1;
};

// "<folder>/<name>", or `name` when `folder` is the root ("").
std::string join_relative(std::string_view folder, std::string_view name);

}  // namespace norle::platform
