/*
 * Makes a uniquely named folder on construction and removes the whole tree on destruction.
 */
#include "norle/test_support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace norle::test_support {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
  // pattern names the real folder afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "making " + pattern);
  }
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // With an error code, a failed removal does not throw out of the destructor.
  fs::remove_all(path_, ignored);
}

}  // namespace norle::test_support
