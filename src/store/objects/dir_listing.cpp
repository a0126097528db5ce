/*
 * Lists a folder as paths with their kinds and sorts entries by name, leaving names that are not
 * UTF-8 to the caller.
 */
#include "norle/store/objects/dir_listing.h"

#include "norle/base/utf8.h"

namespace norle::store {

namespace fs = std::filesystem;

std::vector<DirEntry> read_dir_entries(const fs::path& dir) {
  base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(dir);
  std::vector<DirEntry> entries;
  // A failed listing looks the same as an empty folder.
  if (!listed.ok()) return entries;
  entries.reserve(listed->size());
  for (platform::FolderEntry& entry : *listed) {
    entries.push_back({dir / std::move(entry.name), entry.kind});
  }
  return entries;
}

std::optional<std::string> dir_entry_utf8_name(const DirEntry& entry) {
  std::string name = entry.name();
  if (!base::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// A leading dot starts no extension, so a file named just ".pack" is not a pack.
bool is_pack_file(const DirEntry& entry) { return entry.path.extension() == ".pack"; }

bool is_json_file(const DirEntry& entry) { return entry.path.extension() == ".json"; }

}  // namespace norle::store
