// Finding real source files below installed directories, for the corpus
// tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// The folders directly below `parents` whose names begin with `prefix`,
// sorted: the versioned folders packages install into, whatever the version
// ("python3." finds /usr/lib/python3.11).
inline std::vector<std::filesystem::path> versioned_folders(
    std::span<const std::filesystem::path> parents, std::string_view prefix) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  for (const fs::path& parent : parents) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().starts_with(prefix) && it->is_directory(ec)) {
        folders.push_back(it->path());
      }
    }
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Python's standard library, wherever the installed version put it.
inline std::vector<std::filesystem::path> python_library_roots() {
  const std::filesystem::path parents[] = {"/usr/lib", "/usr/local/lib"};
  return versioned_folders(parents, "python3.");
}

// True when the environment variable CI is "true": a corpus that is not
// installed there is a failure, not a skip.
inline bool corpus_required() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace norle::analysis
