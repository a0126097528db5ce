/*
 * Collects files by the ending of their names from directory trees, and finds the versioned Python
 * folders that can serve as such trees. Filesystem errors go into error codes instead of
 * exceptions, so an unreadable place shortens the result and does not stop the caller. Both
 * searches sort what they found, because directory iteration has no fixed order.
 */
#include "norle/test_support/source_files.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace norle::test_support {

namespace fs = std::filesystem;

std::vector<FoundFile> find_source_files(std::span<const fs::path> roots,
                                         std::span<const std::string_view> extensions) {
  std::vector<FoundFile> files;
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    // A failed start or step turns the iterator into the end one: the rest of that root is
    // dropped, while files already found stay.
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // Endings are compared as plain text: ".h" takes "a.h" but not "a.hpp", and an empty list
      // takes nothing.
      const bool wanted = std::any_of(extensions.begin(), extensions.end(),
                                      [&](std::string_view ext) { return name.ends_with(ext); });
      if (!wanted || !it->is_regular_file(ec)) continue;
      // A file that vanishes before its size is read is left out.
      const std::uintmax_t size = it->file_size(ec);
      if (ec) continue;
      files.push_back({it->path(), size});
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// The folders directly below `parents` whose names begin with `prefix`,
// sorted: the versioned folders packages install into.
std::vector<fs::path> versioned_folders(std::span<const fs::path> parents,
                                        std::string_view prefix) {
  std::vector<fs::path> folders;
  for (const fs::path& parent : parents) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with(prefix) && it->is_directory(ec)) {
        folders.push_back(it->path());
      }
    }
  }
  // The order is by text, so python3.11 comes before python3.9.
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace

std::vector<fs::path> python_library_roots() {
  const fs::path parents[] = {"/usr/lib", "/usr/local/lib"};
  return versioned_folders(parents, "python3.");
}

bool corpus_required() {
  const char* ci = std::getenv("CI");
  // The match is exact: "1" or "TRUE" gives false.
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace norle::test_support
