// A temporary folder tree of source files for the benchmarks.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "norle/test_support/temp_dir.h"

namespace norle::bench {

// "<prefix><n>", built by appending (GCC 12 warns falsely on "d" + text).
inline std::string numbered(const char* prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

// A temporary tree of `folders` folders (two levels deep) holding `files`
// files in all, removed at exit.
class Tree {
 public:
  Tree(int folders, int files) {
    for (int i = 0; i < files; ++i) {
      const int folder = i % folders;
      const std::filesystem::path dir = root_ / numbered("d", folder / 20) / numbered("e", folder);
      if (i < folders) std::filesystem::create_directories(dir);
      std::ofstream(dir / (numbered("f", i) + ".rs")) << "fn f() {}\n";
    }
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  norle::test_support::TempDir temp_{"bench-tree"};
  const std::filesystem::path& root_ = temp_.path();
};

}  // namespace norle::bench
