// Disk watches: a process-wide registry of file-system watches on
// checkouts, which the disk index asks for a checkout's files and their
// metadata instead of walking the checkout.
//
// A watch is trusted only after a sync in which its cookie file was seen:
// a sync that misses its cookie, or cannot write it, drops what the watch
// collected, and the listing falls back to a walk. Nothing here registers
// a watch or feeds it events; a registry without watches makes every
// lookup find none.
//
// Locks: the registry's, held for one look-up; each watch's state lock,
// released while a sync waits for its cookie.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "norle/base/error.h"
#include "norle/store/checkout/checkout_files.h"
#include "norle/store/checkout/ignore_rules.h"

namespace norle::store {

// How long a sync waits for its cookie before it falls back to a walk.
inline constexpr std::chrono::milliseconds kWatchSyncWait{500};

class DiskWatch {
 public:
  explicit DiskWatch(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

 private:
  friend base::Result<std::vector<std::string>> wait_for_watch_sync(
      DiskWatch& watch, const std::filesystem::path& root);
  friend base::Result<FileStat> watched_file_stat(DiskWatch& watch,
                                                  const std::filesystem::path& path);

  // Guarded by state_mutex_.
  struct State {
    // The checkout's files relative to the root, sorted; none to list
    // afresh.
    std::optional<std::vector<std::string>> collected;
    std::unordered_map<std::string, FileStat> stat_cache;
    std::set<std::uint64_t> seen_cookies;
    std::uint64_t generation = 0;
    std::optional<IgnoreRules> ignore_rules;
    // Whether the watch has seen every change up to the last sync.
    bool in_step = false;
  };

  // The path relative to the root, or none when it is not below it.
  std::optional<std::string> relative(const std::filesystem::path& path) const;
  void forget_listing_locked();

  const std::filesystem::path root_;
  const std::optional<std::filesystem::path> canonical_root_;
  std::atomic<std::uint64_t> next_cookie_{0};

  std::mutex state_mutex_;
  std::condition_variable cookie_seen_;
  State state_;
};

// Adds the watch under its root, replacing one registered there before.
void register_watch(std::shared_ptr<DiskWatch> watch);
// Removes the watch registered under exactly `root`, if any.
void unregister_watch(const std::filesystem::path& root);

// Whether any watch is registered.
bool any_watch_registered();
// The watch registered for exactly `root` (as given, else made canonical),
// or null.
std::shared_ptr<DiskWatch> lookup_watch(const std::filesystem::path& root);
// The watch with the longest root that contains `path`, or null.
std::shared_ptr<DiskWatch> find_watch(const std::filesystem::path& path);

// The sync point: writes a cookie file under "<root>/.norle/cache/watch",
// waits up to kWatchSyncWait for the watch to report it, and answers the
// checkout's files as full paths: from the watch's listing when it is in
// step and has one, else from a walk (kept as the listing when nothing
// changed while it ran).
base::Result<std::vector<std::string>> wait_for_watch_sync(DiskWatch& watch,
                                                           const std::filesystem::path& root);

// Size and last-write time of `path`: from the watch's cache while the
// watch is in step, else from the file system (remembered when nothing
// changed meanwhile). A path outside the watch's root is asked of the file
// system directly.
base::Result<FileStat> watched_file_stat(DiskWatch& watch, const std::filesystem::path& path);

}  // namespace norle::store
