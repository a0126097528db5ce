#include "watch_table.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <string_view>

namespace norle::platform {
namespace {

// What a folder's watch reports: every change of its entries and its own
// removal or move. Reads (IN_ACCESS, IN_OPEN, IN_CLOSE_NOWRITE) are left
// out, so looking at files never wakes anyone.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// The folder is gone, is no folder (a symbolic link below the root), or
// cannot be read: there is nothing in it to watch.
bool unseeable(int err) { return err == ENOENT || err == ENOTDIR || err == EACCES || err == ELOOP; }

bool is_under(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool entry_is_folder(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st;
  if (fstatat(dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace

std::string join_relative(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  if (!folder.empty()) {
    path += folder;
    path += '/';
  }
  path += name;
  return path;
}

WatchTable::WatchTable(int inotify_fd, std::string root)
    : inotify_fd_(inotify_fd), root_(std::move(root)) {}

std::string WatchTable::full_path(const std::string& rel) const {
  if (rel.empty()) return root_;
  return root_.ends_with('/') ? root_ + rel : root_ + '/' + rel;
}

int WatchTable::watch(const std::string& rel, int& err) const {
  const std::string path = full_path(rel);
  // The root may be reached through a symbolic link; nothing below it is.
  const std::uint32_t mask = rel.empty() ? kFolderEvents : kFolderEvents | IN_DONT_FOLLOW;
  const int wd = inotify_add_watch(inotify_fd_, path.c_str(), mask);
  if (wd < 0) err = errno;
  return wd;
}

base::Status WatchTable::add_tree(const std::string& rel, std::vector<ChangedPath>* found) {
  base::Status first_failure;
  std::vector<std::string> pending{rel};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();

    int err = 0;
    const int wd = watch(folder, err);
    if (wd >= 0) {
      folders_[wd] = folder;
      if (folder.empty()) root_wd_ = wd;
    } else if (folder.empty() || !unseeable(err)) {
      if (first_failure.ok()) {
        base::Error error = base::errno_error(err);
        // inotify reports its per-user limit of watches as a full disk.
        if (err == ENOSPC)
          error.context("the limit of watched folders is reached (fs.inotify.max_user_watches)");
        first_failure = std::move(error).context("watching " + full_path(folder));
      }
      if (folder.empty()) return first_failure;
    }

    DIR* dir = opendir(full_path(folder).c_str());
    if (dir == nullptr) continue;  // gone or unreadable: nothing to list
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const bool is_folder = entry_is_folder(dir, *entry);
      std::string child = join_relative(folder, name);
      if (found != nullptr) found->push_back({child, is_folder});
      if (is_folder) pending.push_back(std::move(child));
    }
    closedir(dir);
  }
  return first_failure;
}

void WatchTable::remove_tree(std::string_view rel) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->first != root_wd_ && is_under(it->second, rel)) {
      inotify_rm_watch(inotify_fd_, it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

bool WatchTable::forget(int wd) {
  folders_.erase(wd);
  if (wd != root_wd_) return false;
  root_wd_ = -1;
  return true;
}

base::Status WatchTable::rebuild() {
  // A folder that is still watched gets its old descriptor back from the
  // kernel, so only the watches of vanished folders are removed.
  std::unordered_map<int, std::string> old = std::move(folders_);
  folders_.clear();
  root_wd_ = -1;
  base::Status status = add_tree("", nullptr);
  for (const auto& [wd, folder] : old) {
    if (!folders_.contains(wd)) inotify_rm_watch(inotify_fd_, wd);
  }
  return status;
}

}  // namespace norle::platform
