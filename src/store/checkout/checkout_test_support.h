// Helpers for tests over a real checkout in a fresh temporary folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store_test_support.h"

namespace norle::store::testing {

namespace fs = std::filesystem;

class CheckoutTest : public test_support::StoreTest {
 protected:
  // Writes `bytes` to the file at `rel` below the root, making its folders.
  void write(std::string_view rel, std::string_view bytes) const {
    test_support::write_text(root_ / rel, bytes);
  }

  std::string read(std::string_view rel) const { return test_support::read_text(root_ / rel); }

  // The paths relative to the root, '/'-separated, sorted.
  std::vector<std::string> relative(const std::vector<std::string>& paths) const {
    std::vector<std::string> out;
    for (const std::string& p : paths)
      out.push_back(fs::path(p).lexically_relative(root_).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace norle::store::testing
