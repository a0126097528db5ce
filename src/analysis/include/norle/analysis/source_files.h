// Finding real source files below installed directories, for the corpus
// tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace norle::analysis {

struct FoundFile {
  std::filesystem::path path;
  std::uintmax_t size = 0;

  friend auto operator<=>(const FoundFile& a, const FoundFile& b) { return a.path <=> b.path; }
  friend bool operator==(const FoundFile& a, const FoundFile& b) { return a.path == b.path; }
};

// The regular files below `roots` whose names end with one of `extensions`,
// sorted by path. Roots that are not directories and folders that cannot be
// read are passed over; nothing fails.
inline std::vector<FoundFile> find_source_files(std::span<const std::filesystem::path> roots,
                                                std::span<const std::string_view> extensions) {
  namespace fs = std::filesystem;
  std::vector<FoundFile> files;
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      const bool wanted = std::any_of(extensions.begin(), extensions.end(),
                                      [&](std::string_view ext) { return name.ends_with(ext); });
      if (!wanted || !it->is_regular_file(ec)) continue;
      const std::uintmax_t size = it->file_size(ec);
      if (ec) continue;
      files.push_back({it->path(), size});
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace norle::analysis
