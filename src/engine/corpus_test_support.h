// Real source files for the engine's corpus tests, when they are installed:
// Python's standard library, Debian's Rust crates, and the TypeScript,
// JavaScript and JSON files under node_modules. Tests run in the source
// directory.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine_test_support.h"
#include "norle/base/utf8.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/values/repo_path.h"
#include "norle/test_support/source_files.h"

namespace norle::engine::testing {

struct Corpus {
  const char* name;
  std::vector<std::filesystem::path> roots;
  std::vector<std::string_view> extensions;
};

inline Corpus python_corpus() { return {"python", test_support::python_library_roots(), {".py"}}; }
inline Corpus rust_corpus() { return {"rust", {"/usr/share/cargo/registry"}, {".rs"}}; }
inline Corpus typescript_corpus() {
  return {"typescript", {"../../node_modules"}, {".ts", ".tsx", ".js"}};
}
inline Corpus json_corpus() { return {"json", {"../../node_modules"}, {".json"}}; }

// Every n-th file of the roots no larger than `max_bytes`, in path order,
// n chosen for about `count` of them (fewer than twice as many): each file's path and its key, the
// corpus name and the path below its root.
inline std::vector<std::pair<std::filesystem::path, std::string>> sample_files(
    const Corpus& corpus, std::size_t count, std::uintmax_t max_bytes) {
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  for (const std::filesystem::path& root : corpus.roots) {
    for (const test_support::FoundFile& found :
         test_support::find_source_files({&root, 1}, corpus.extensions)) {
      if (found.size > max_bytes) continue;
      files.emplace_back(found.path, std::string(corpus.name) + "/" +
                                         found.path.lexically_relative(root).string());
    }
  }
  std::sort(files.begin(), files.end());
  const std::size_t step = std::max<std::size_t>(1, files.size() / std::max<std::size_t>(1, count));
  std::vector<std::pair<std::filesystem::path, std::string>> out;
  for (std::size_t i = 0; i < files.size(); i += step) out.push_back(files[i]);
  return out;
}

// The sampled files that are text under a canonical key, by key.
inline Contents sample_contents(const Corpus& corpus, std::size_t count, std::uintmax_t max_bytes) {
  Contents contents;
  for (auto& [path, key] : sample_files(corpus, count, max_bytes)) {
    std::string bytes = read_text(path);
    if (base::is_valid_utf8(bytes) && protocol::canonical_repo_path(key).ok()) {
      contents.emplace(std::move(key), std::move(bytes));
    }
  }
  return contents;
}

}  // namespace norle::engine::testing
