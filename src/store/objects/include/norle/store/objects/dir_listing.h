// Listing the folders of `.norle`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "norle/platform/files.h"

namespace norle::store {

// One entry of a listed folder.
struct DirEntry {
  std::filesystem::path path;  // the folder's path joined with the name
  platform::FileKind kind;     // the entry's own, links not followed

  std::string name() const { return path.filename().native(); }
};

// The entries of one folder, in the order the file system gives them ("."
// and ".." left out). A folder that cannot be listed (missing, not a
// folder, no access) lists as empty. Callers that need an order sort.
std::vector<DirEntry> read_dir_entries(const std::filesystem::path& dir);

// The entry's file name when it is valid UTF-8.
std::optional<std::string> dir_entry_utf8_name(const DirEntry& entry);

// Whether the entry's extension is exactly "pack".
bool is_pack_file(const DirEntry& entry);

// Whether the entry's extension is exactly "json" (".json" alone has none).
bool is_json_file(const DirEntry& entry);

}  // namespace norle::store
