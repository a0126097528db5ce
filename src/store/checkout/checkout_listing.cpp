/*
 * Chooses between a registered disk watch and the file system for listings and file metadata. A
 * listing needs the watch of its own root, while a single file is looked up by its path.
 */
#include "checkout_listing.h"

#include "disk_watch.h"
#include "norle/store/checkout/checkout_walk.h"

namespace norle::store {

base::Result<std::vector<std::string>> list_checkout_files(const std::filesystem::path& root) {
  if (std::shared_ptr<DiskWatch> watch = lookup_watch(root)) {
    return wait_for_watch_sync(*watch, root);
  }
  return walk_checkout(root).files;
}

base::Result<std::vector<ExaminedFile>> list_checkout_files_examined(
    const std::filesystem::path& root) {
  // A watch on another checkout also leads past this shortcut; the files then carry no metadata,
  // and callers get it from file_stat_or_watch().
  if (!any_watch_registered()) return walk_checkout_examined(root);
  std::vector<std::string> listed = NORLE_TRY(list_checkout_files(root));
  std::vector<ExaminedFile> files;
  files.reserve(listed.size());
  for (std::string& path : listed) files.push_back({std::move(path), std::nullopt});
  return files;
}

base::Result<FileStat> file_stat_or_watch(const std::string& path, const CheckoutFiles& files) {
  // The registry is empty unless something registered a watch: that test
  // spares building a path object for every file.
  if (any_watch_registered()) {
    if (std::shared_ptr<DiskWatch> watch = find_watch(path)) return watched_file_stat(*watch, path);
  }
  return files.stat(path);
}

}  // namespace norle::store
