// A temporary folder of its own per test.
#pragma once

#include <filesystem>
#include <string_view>

namespace norle::test_support {

// A fresh folder "<prefix>-XXXXXX" in the system's temporary folder, named
// as the process sees it after changing into it (canonical), and removed
// with everything in it when this goes. Throws when the folder cannot be
// made, which fails the test that wanted it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "norle-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace norle::test_support
