/*
 * Deletes temporary files whose writing process is gone, as told by the process id found in the
 * file name. sweep_folder handles a single folder, and the other functions choose which folders it
 * visits: one, a whole tree, or the two upper levels of each object kind. The "once" functions
 * share process-wide sets of paths, and a tree sweep also marks the folders it lists, so a later
 * sweep_folder_once on one of them does nothing.
 */
#include "norle/store/objects/abandoned_temporaries.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/platform/process.h"
#include "norle/store/objects/fs_store.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

// Removes the abandoned temporaries directly in `dir`; counts them into
// `removed` and adds the folders in it to `folders` when asked.
void sweep_folder(const fs::path& dir, std::size_t& removed, std::vector<fs::path>* folders) {
  platform::Files& files = platform::files();
  base::Result<std::vector<platform::FolderEntry>> listed = files.list(dir);
  // A folder that cannot be listed counts as having nothing to remove.
  if (!listed.ok()) return;
  for (const platform::FolderEntry& entry : *listed) {
    const fs::path path = dir / entry.name;
    const std::optional<std::uint32_t> writer = platform::temporary_file_writer(entry.name);
    if (writer) {
      // A live writer may still need its file, and so may another thread of this process, so both
      // are left alone.
      if (*writer != platform::current_pid() && platform::is_regular_file(path) &&
          !platform::process_alive(*writer)) {
        const base::Result<bool> gone = files.remove(path);
        if (gone.ok() && *gone) ++removed;
      }
    } else if (folders && entry.kind == platform::FileKind::Folder) {
      folders->push_back(path);
    }
  }
}

// Paths this process marked, each once.
class Marks {
 public:
  // True the first time for `path`.
  bool mark(const fs::path& path) {
    // Paths are compared as spelled: "a" and "./a" are two marks.
    std::lock_guard lock(mutex_);
    return marked_.insert(path.native()).second;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> marked_;
};

Marks& swept_folders() {
  static Marks marks;
  return marks;
}

// Kept apart from the folder marks, so that a folder swept alone can still have its tree swept
// later.
Marks& swept_trees() {
  static Marks marks;
  return marks;
}

// The tree sweep; `on_folder` is told of every folder listed.
template <class OnFolder>
std::size_t sweep_below(const fs::path& root, std::span<const std::string_view> passed_over,
                        OnFolder on_folder) {
  std::size_t removed = 0;
  std::vector<fs::path> pending;
  on_folder(root);
  sweep_folder(root, removed, &pending);
  // The names are passed over directly below the root only; a folder of the same name further down
  // is still swept.
  std::erase_if(pending, [&](const fs::path& folder) {
    return std::find(passed_over.begin(), passed_over.end(), folder.filename().native()) !=
           passed_over.end();
  });
  while (!pending.empty()) {
    // Moved out before the sweep, which appends to this same vector and could invalidate a
    // reference into it.
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    on_folder(folder);
    sweep_folder(folder, removed, &pending);
  }
  return removed;
}

}  // namespace

std::size_t remove_abandoned_temporaries_in(const fs::path& folder) {
  std::size_t removed = 0;
  sweep_folder(folder, removed, nullptr);
  return removed;
}

std::size_t remove_abandoned_temporaries_below(const fs::path& root,
                                               std::span<const std::string_view> passed_over) {
  return sweep_below(root, passed_over, [](const fs::path&) {});
}

void sweep_folder_once(const fs::path& folder) {
  // The mark is set before the sweep, so a second caller returns at once, perhaps while the first
  // is still sweeping.
  if (swept_folders().mark(folder)) remove_abandoned_temporaries_in(folder);
}

void sweep_tree_once(const fs::path& root, std::span<const std::string_view> passed_over) {
  // The mark covers the root alone: a second call with other names to pass over does nothing.
  if (!swept_trees().mark(root)) return;
  sweep_below(root, passed_over, [](const fs::path& folder) { swept_folders().mark(folder); });
}

std::size_t remove_abandoned_temporaries(const fs::path& root) {
  std::size_t removed = 0;
  using engine::ObjectKind;
  constexpr std::array kKinds = {ObjectKind::Blob, ObjectKind::Changeset, ObjectKind::State};
  for (const ObjectKind kind : kKinds) {
    std::vector<fs::path> folders;
    sweep_folder(root / engine::folder_name(kind), removed, &folders);
    // Objects lie at kind/first two hex digits/rest, so one level below the kind folder is deep
    // enough.
    for (const fs::path& folder : folders) sweep_folder(folder, removed, nullptr);
  }
  return removed;
}

}  // namespace norle::store
