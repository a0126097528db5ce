// A writer killed while it fills the store leaves only whole objects under
// their names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine_test_support.h"
#include "norle/engine/fs_store.h"

namespace norle::engine {
namespace {

namespace fs = std::filesystem;

using FsStoreCrashTest = testing::StoreTest;

// Writes blobs of 1 byte to 512 KiB until killed.
[[noreturn]] void write_forever(const fs::path& root, unsigned seed) {
  // Constructed directly, since FsStore::open would first remove abandoned temporaries.
  const FsStore store(root);
  std::mt19937_64 rng(seed);
  std::string bytes;
  for (std::uint64_t n = 0;; ++n) {
    bytes.assign(1 + rng() % (512 << 10), static_cast<char>(n));
    // Up to the first eight bytes become the counter, so blobs of eight bytes or more differ
    // within a run and each gets its own key, where put would skip bytes already stored.
    bytes.replace(0, sizeof n, reinterpret_cast<const char*>(&n), std::min(sizeof n, bytes.size()));
    // _exit ends the forked child without running the test program's exit handlers; the parent
    // then sees a normal exit instead of a signal.
    if (!put_blob(store, bytes).ok()) _exit(3);
  }
}

TEST_F(FsStoreCrashTest, KilledWriterLeavesEveryPresentObjectWhole) {
  std::size_t objects = 0;
  for (unsigned round = 0; round < 3; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) write_forever(root_, round);
    // Writers run for 300, 400 and 500 ms, each on the store the previous one left behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 100 * round));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killing a child that has already exited but was not yet waited for also succeeds, so only
    // the wait status shows that the signal ended it.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
  }

  const FsStore store(root_);
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "blobs")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tmp-")) continue;  // a write cut short, not an object
    // The folder holds the first two hex digits of the key and the file name the rest, so joining
    // them gives the key back.
    const std::string hex = entry.path().parent_path().filename().string() + name;
    base::Result<protocol::Hash> key = protocol::Hash::from_hex(hex);
    ASSERT_TRUE(key.ok()) << entry.path();
    base::Result<std::optional<std::string>> blob = get_blob(store, *key);
    ASSERT_TRUE(blob.ok()) << blob.error().to_string();
    ASSERT_TRUE(blob->has_value());
    ++objects;
  }
  EXPECT_GT(objects, 3u) << "the writers wrote too little to test anything";
}

}  // namespace
}  // namespace norle::engine
