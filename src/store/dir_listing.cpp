/*
 * Walks a folder with error codes instead of exceptions: an open or a step that fails turns the
 * iterator into the end iterator, so a loop over it simply stops.
 */
#include "norle/store/dir_listing.h"

#include <system_error>

#include "norle/base/utf8.h"

namespace norle::store {

namespace fs = std::filesystem;

DirEntries::DirEntries(const fs::path& dir) {
  std::error_code ec;
  it_ = fs::directory_iterator(dir, ec);
  if (ec) it_ = fs::directory_iterator();
}

DirEntries::iterator& DirEntries::iterator::operator++() {
  std::error_code ec;
  it_.increment(ec);
  if (ec) it_ = fs::directory_iterator();
  return *this;
}

std::optional<std::string> dir_entry_utf8_name(const fs::directory_entry& entry) {
  std::string name = entry.path().filename().string();
  if (!base::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// A file named just ".pack" has an empty extension and does not match; "a.b.pack" does.
bool is_pack_file(const fs::directory_entry& entry) { return entry.path().extension() == ".pack"; }

bool is_json_file(const fs::directory_entry& entry) { return entry.path().extension() == ".json"; }

}  // namespace norle::store
