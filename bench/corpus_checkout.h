// Checkouts of any size shaped from the real sources the corpus tests
// segment: Python's standard library, Debian's Rust crates, Go modules and
// PHP libraries, the JavaScript and TypeScript of node_modules and Debian's
// node packages, and style sheets. A checkout of more files than the corpus
// holds repeats it in folders "copy<n>/", each repeated file ending in a
// comment that names its copy, so that no two files have the same bytes.
// Benchmarks run from the repository root (for its node_modules).
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "norle/platform/lower_case.h"
#include "norle/protocol/values/repo_path.h"
#include "norle/store/checkout/ignore_rules.h"
#include "norle/test_support/source_files.h"
#include "norle/test_support/temp_dir.h"
#include "norle/workspace/secrets.h"

namespace norle::bench {

struct CorpusSource {
  std::string key;  // "<corpus>/<path below its root>"
  std::string bytes;
};

// Files larger than this are left out.
inline constexpr std::uintmax_t kCorpusMaxBytes = 1 << 20;

// Whether a checkout would take the key as it is: a canonical path, no
// folder or file that the built-in ignore patterns name, nothing the secret
// scanner refuses.
inline bool takes_as_is(const std::string& key, std::string_view bytes) {
  if (!protocol::canonical_repo_path(key).ok()) return false;
  std::string_view rest = key;
  while (!rest.empty()) {
    const std::string_view part = rest.substr(0, rest.find('/'));
    for (std::string_view ignored : store::kBuiltinIgnorePatterns) {
      if (part == ignored) return false;
    }
    rest.remove_prefix(std::min(rest.size(), part.size() + 1));
  }
  return !workspace::is_secret_looking_name(key) &&
         workspace::scan_content_for_secrets(bytes).empty();
}

// The corpus files in key order, read once.
inline const std::vector<CorpusSource>& corpus_sources() {
  static const std::vector<CorpusSource> sources = [] {
    namespace fs = std::filesystem;
    struct Corpus {
      const char* name;
      std::vector<fs::path> roots;
      std::vector<std::string_view> extensions;
    };
    const Corpus corpora[] = {
        {"python", test_support::python_library_roots(), {".py"}},
        {"rust", {"/usr/share/cargo/registry"}, {".rs"}},
        {"go", {"/usr/share/gocode/src"}, {".go"}},
        {"php", {"/usr/share/php"}, {".php"}},
        {"node", {"node_modules"}, {".ts", ".tsx", ".js", ".jsx", ".css"}},
        {"nodejs", {"/usr/share/nodejs"}, {".ts", ".js", ".css"}},
    };
    std::vector<CorpusSource> out;
    for (const Corpus& corpus : corpora) {
      for (const fs::path& root : corpus.roots) {
        const fs::path roots[] = {root};
        for (const test_support::FoundFile& found :
             test_support::find_source_files(roots, corpus.extensions)) {
          if (found.size > kCorpusMaxBytes) continue;
          std::ifstream in(found.path, std::ios::binary);
          std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
          std::string key =
              std::string(corpus.name) + "/" + found.path.lexically_relative(root).string();
          if (takes_as_is(key, bytes)) out.push_back({std::move(key), std::move(bytes)});
        }
      }
    }
    std::sort(out.begin(), out.end(),
              [](const CorpusSource& a, const CorpusSource& b) { return a.key < b.key; });
    // Keys that differ in case only name one file where case is folded.
    std::set<std::string> folded;
    std::erase_if(out, [&folded](const CorpusSource& source) {
      return !folded.insert(platform::to_lower_unicode(source.key)).second;
    });
    return out;
  }();
  return sources;
}

// `bytes` of the file at `key` with a last line commenting `note`.
inline std::string with_comment(const std::string& key, std::string bytes,
                                const std::string& note) {
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
  if (key.ends_with(".py")) return bytes + "# " + note + "\n";
  if (key.ends_with(".css")) return bytes + "/* " + note + " */\n";
  return bytes + "// " + note + "\n";
}

// The key and bytes of the checkout's n-th file.
inline CorpusSource checkout_file(std::size_t n) {
  const std::vector<CorpusSource>& sources = corpus_sources();
  const CorpusSource& source = sources[n % sources.size()];
  const std::size_t copy = n / sources.size();
  if (copy == 0) return source;
  return {"copy" + std::to_string(copy) + "/" + source.key,
          with_comment(source.key, source.bytes, "copy " + std::to_string(copy))};
}

// Writes the first `files` files of the checkout below `root`.
inline void write_checkout(const std::filesystem::path& root, std::size_t files) {
  for (std::size_t n = 0; n < files; ++n) {
    const CorpusSource file = checkout_file(n);
    const std::filesystem::path path = root / file.key;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << file.bytes;
  }
}

// A new empty folder below the temporary folder, removed with the object.
using TempFolder = norle::test_support::TempDir;

}  // namespace norle::bench
