// The ignore rules of a checkout: the built-in patterns, then the lines of
// the checkout's ".norleignore" in gitignore syntax.
//
// Every pattern passes through normalize_ignore_pattern first, so a bare
// name, and also a path such as "src/gen", matches at any depth; only a
// pattern that begins with "/" is anchored at the checkout root.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "norle/store/checkout/gitignore.h"

namespace norle::store {

// Folders and files no checkout wants in its workstream, each matching that
// name at any depth, as a file or as a folder.
inline constexpr std::array<std::string_view, 13> kBuiltinIgnorePatterns = {
    ".git",  ".norle", "target", "node_modules", "dist",     "build",    ".next",
    ".nuxt", ".cache", ".idea",  ".vscode",      "coverage", ".DS_Store"};

// The name of the ignore file in the checkout root.
inline constexpr std::string_view kIgnoreFileName = ".norleignore";

// The glob form of one pattern: "!" stays in front; a pattern that begins
// with "/" or "**/" is kept, any other gains "**/" ("!dist" gives
// "!**/dist", "src/gen" gives "**/src/gen").
std::string normalize_ignore_pattern(std::string_view pattern);

class IgnoreRules {
 public:
  // The built-in patterns, then the lines of "<root>/.norleignore" (split
  // on "\n", a "\r" before it dropped, trimmed at both ends; empty lines
  // and lines starting with "#" skipped). Never fails: an unreadable file
  // adds nothing and a pattern that does not compile is skipped.
  static IgnoreRules load(const std::filesystem::path& root);

  // The decision for a path relative to the root ('/'-separated; a leading
  // "./" is dropped); `is_dir` is true only for a real folder.
  IgnoreMatch matched(std::string_view relative_path, bool is_dir) const;

  bool has_patterns() const { return !matcher_.empty(); }

 private:
  void add(std::string_view pattern);

  Gitignore matcher_;
};

}  // namespace norle::store
