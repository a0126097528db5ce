// Helpers for the engine tests: a store in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "norle/base/error.h"
#include "norle/engine/apply_error.h"
#include "norle/store/fs_store.h"

namespace norle::engine::testing {

namespace fs = std::filesystem;

// A directory of its own per test, removed afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  store::FsStore store() const { return store::FsStore(root_); }

  fs::path root_;
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The text of a failed result's ApplyError, or a note that it has none.
inline std::string apply_text(const base::Error& error) {
  const ApplyError* e = find_apply_error(error);
  return e ? e->text() : "no ApplyError: " + error.to_string();
}

}  // namespace norle::engine::testing
