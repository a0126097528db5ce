/*
 * Checks the registry's lookups and the paths a sync takes when its cookie is not reported. The
 * watches here receive no events, so each sync ends in a walk, and elapsed time tells a cookie
 * that was waited for from one that could not be written. The last test compares a scan with a
 * registered watch to one without. The fixture records the roots it registers and removes them
 * after each test.
 */
#include "disk_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "checkout_listing.h"
#include "checkout_test_support.h"
#include "norle/store/checkout/checkout_walk.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/objects/fs_store.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using testing::CheckoutTest;
using Paths = std::vector<std::string>;

class DiskWatchTest : public CheckoutTest {
 protected:
  void TearDown() override {
    // The registry outlives a test, so a watch left behind would be found by later ones.
    for (const fs::path& root : registered_) unregister_watch(root);
    CheckoutTest::TearDown();
  }

  // A watch that hears no event: every sync misses its cookie.
  std::shared_ptr<DiskWatch> add_watch(const fs::path& root) {
    auto watch = std::make_shared<DiskWatch>(root);
    register_watch(watch);
    registered_.push_back(root);
    return watch;
  }

  // A failed sync is reported and yields an empty list, so the calling test goes on to its own
  // comparison.
  Paths sync(DiskWatch& watch) {
    base::Result<std::vector<std::string>> files = wait_for_watch_sync(watch, root_);
    EXPECT_TRUE(files.ok()) << files.error().to_string();
    return files.ok() ? relative(*files) : Paths{};
  }

  std::vector<fs::path> registered_;
};

TEST_F(DiskWatchTest, EmptyRegistryFindsNothing) {
  EXPECT_EQ(lookup_watch(root_), nullptr);
  EXPECT_EQ(lookup_watch(root_ / "."), nullptr);
  EXPECT_EQ(find_watch(root_ / "a.txt"), nullptr);
  EXPECT_EQ(find_watch("/"), nullptr);
}

TEST_F(DiskWatchTest, LookupsPickTheRightWatch) {
  write("sub/inner/a.txt", "a");
  const std::shared_ptr<DiskWatch> outer = add_watch(root_);
  const std::shared_ptr<DiskWatch> inner = add_watch(root_ / "sub");
  EXPECT_EQ(find_watch(root_ / "sub/inner/a.txt"), inner);
  EXPECT_EQ(find_watch(root_ / "subway.txt"), outer);  // a path prefix is no folder
  // The root's text is a prefix here too, but the path belongs to a sibling folder.
  EXPECT_EQ(find_watch(root_.string() + "-other/x"), nullptr);
  fs::create_directory_symlink(root_, root_.string() + "-link");
  EXPECT_EQ(lookup_watch(root_.string() + "-link"), outer);  // through the canonical root
  fs::remove(root_.string() + "-link");
  // Both watches contain this folder, yet neither is registered for it: lookup_watch wants the
  // root itself, unlike find_watch.
  EXPECT_EQ(lookup_watch(root_ / "sub/inner"), nullptr);
}

TEST_F(DiskWatchTest, MissedCookieFallsBackToAWalk) {
  write("a.txt", "a");
  // With the folder in place the first cookie can be written, so the sync waits its full time
  // instead of skipping the wait.
  fs::create_directories(root_ / ".norle/cache/watch");
  const std::shared_ptr<DiskWatch> watch = add_watch(root_);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(sync(*watch), (Paths{"a.txt"}));
  EXPECT_GE(std::chrono::steady_clock::now() - started, kWatchSyncWait);
  write("b.txt", "b");
  // The first walk left a listing without b.txt. Missing the second cookie drops it, which is why
  // the new file shows up.
  EXPECT_EQ(sync(*watch), (Paths{"a.txt", "b.txt"}));
  EXPECT_TRUE(fs::is_empty(root_ / ".norle/cache/watch"));  // cookies are removed
  ASSERT_TRUE(watched_file_stat(*watch, root_ / "b.txt").ok());
  write("b.txt", "longer");
  EXPECT_EQ(watched_file_stat(*watch, root_ / "b.txt")->size, 6u);  // nothing cached
}

TEST_F(DiskWatchTest, UnwritableCookieFolderFallsBackToAWalkEveryTime) {
  write("a.txt", "a");
  // A plain file at this path makes writing the cookie fail, and creating the folder afterwards
  // fails as well, so later rounds start no better off.
  write(".norle/cache/watch", "a file where the cookie folder belongs");
  const std::shared_ptr<DiskWatch> watch = add_watch(root_);
  Paths want = {"a.txt"};
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(sync(*watch), want);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kWatchSyncWait);  // no waiting
    // The names n0 and n1 sort after a.txt, so appending keeps the expected list in order.
    want.push_back("n" + std::to_string(i));
    write(want.back(), "x");
  }
}

TEST_F(DiskWatchTest, ScanThroughAWatchMatchesAScanWithout) {
  write("a.txt", "a");
  write("dir/b.txt", "b");
  write("node_modules/x.js", "x");
  const FsStore store(root_ / ".norle/objects");
  const protocol::WorkstreamState empty = protocol::WorkstreamState::from_files({});
  DiskIndex plain(root_ / "plain.json");
  // Scanned before add_watch, since the registry is process-wide and this scan must find no watch.
  base::Result<DiskScan> without = scan_checkout(plain, root_, empty, store);
  ASSERT_TRUE(without.ok());
  add_watch(root_);
  ASSERT_NE(lookup_watch(root_), nullptr);
  for (int i = 0; i < 2; ++i) {
    DiskIndex index(root_ / "watched.json");
    base::Result<DiskScan> with = scan_checkout(index, root_, empty, store);
    ASSERT_TRUE(with.ok());
    EXPECT_EQ(with->changed, without->changed);
  }
}

}  // namespace
}  // namespace norle::store
