// Finding real source files below installed directories, for the corpus
// tests and the benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace norle::test_support {

struct FoundFile {
  std::filesystem::path path;
  std::uintmax_t size = 0;

  friend auto operator<=>(const FoundFile& a, const FoundFile& b) { return a.path <=> b.path; }
  friend bool operator==(const FoundFile& a, const FoundFile& b) { return a.path == b.path; }
};

// The regular files below `roots` whose names end with one of `extensions`,
// sorted by path. Roots that are not directories and folders that cannot be
// read are passed over; nothing fails.
std::vector<FoundFile> find_source_files(std::span<const std::filesystem::path> roots,
                                         std::span<const std::string_view> extensions);

// Python's standard library, wherever the installed version put it
// (/usr/lib/python3.11, say).
std::vector<std::filesystem::path> python_library_roots();

// True when the environment variable CI is "true": a corpus that is not
// installed there is a failure, not a skip.
bool corpus_required();

}  // namespace norle::test_support
