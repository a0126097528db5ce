// Helpers for the engine tests: a store in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "norle/base/error.h"
#include "norle/engine/apply_error.h"
#include "norle/store/fs_store.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::engine::testing {

namespace fs = std::filesystem;

using norle::test_support::read_text;
using norle::test_support::write_text;

// A directory of its own per test, removed afterwards.
class StoreTest : public ::testing::Test {
 protected:
  store::FsStore store() const { return store::FsStore(root_); }

  norle::test_support::TempDir temp_{"engine"};
  const fs::path root_ = temp_.path();
};

// The text of a failed result's ApplyError, or a note that it has none.
inline std::string apply_text(const base::Error& error) {
  const ApplyError* e = find_apply_error(error);
  return e ? e->text() : "no ApplyError: " + error.to_string();
}

}  // namespace norle::engine::testing
