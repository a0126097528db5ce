/*
 * Answers a checkout's file list and file stats from what a registered watch has gathered, or from
 * the disk when the watch cannot vouch for it. A sync settles whether the watch is in step, and
 * later stat calls rely on that flag. Both read the disk with the state lock released and keep
 * what they found only if the generation is the same afterwards. Cached entries are keyed by path
 * relative to the root, so the given and the canonical spelling of the root share them. The
 * registry has its own mutex and hands out shared pointers, so a watch in use survives being
 * unregistered.
 */
#include "disk_watch.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

#include "norle/platform/files.h"
#include "norle/store/checkout/checkout_walk.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

// Relative on purpose: joining an absolute path to the root would replace the root.
constexpr std::string_view kCookieFolder = ".norle/cache/watch";
constexpr std::string_view kCookiePrefix = "cookie-";

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  base::Result<fs::path> canonical = platform::files().canonical(path);
  if (!canonical.ok()) return std::nullopt;
  return std::move(canonical).value();
}

// "cookie-<pid>-": the start of this process's cookie names.
const std::string& own_cookie_prefix() {
  // For process 42, cookie number 7 is named "cookie-42-7".
  static const std::string prefix = std::string(kCookiePrefix) + std::to_string(getpid()) + "-";
  return prefix;
}

bool write_empty_file(const fs::path& path) {
  return platform::files().open(path, platform::OpenFor::Append).ok();
}

base::Result<FileStat> stat_path(const fs::path& path) {
  base::Result<platform::FileInfo> info = platform::files().info(path);
  if (!info.ok()) return std::move(info).error();
  return FileStat{info->size, file_time_from_unix(info->modified_seconds, info->modified_nanos)};
}

struct Registry {
  std::mutex mutex;
  std::map<fs::path, std::shared_ptr<DiskWatch>> watches;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

DiskWatch::DiskWatch(fs::path root)
    : root_(std::move(root)), canonical_root_(canonical_or_none(root_)) {}

// Tries the root as given, then its canonical form. With root "/tmp/c", the path
// "/tmp/c/dir/b.txt" leaves "/dir/b.txt" and, once the slash is stripped, "dir/b.txt".
std::optional<std::string> DiskWatch::relative(const fs::path& path) const {
  for (const fs::path* base : {&root_, canonical_root_ ? &*canonical_root_ : nullptr}) {
    if (base == nullptr || !path_is_within(path, *base)) continue;
    std::string_view rest = path.native();
    // The root's spelling can be longer than the path, as with a trailing slash, and removing more
    // than the view holds is undefined.
    rest.remove_prefix(std::min(rest.size(), base->native().size()));
    while (rest.starts_with('/')) rest.remove_prefix(1);
    return std::string(rest);
  }
  return std::nullopt;
}

// The caller must hold state_mutex_. The seen cookies, the generation and the ignore rules are
// kept.
void DiskWatch::forget_listing_locked() {
  state_.collected.reset();
  state_.stat_cache.clear();
  state_.in_step = false;
}

base::Result<std::vector<std::string>> wait_for_watch_sync(DiskWatch& watch, const fs::path& root) {
  const fs::path cookie_folder = root / kCookieFolder;
  // Each sync takes its own number, so two syncs running on one watch do not wake on each other's
  // cookie.
  const std::uint64_t n = watch.next_cookie_.fetch_add(1);
  const fs::path cookie = cookie_folder / (own_cookie_prefix() + std::to_string(n));
  const bool written = write_empty_file(cookie);
  {
    std::unique_lock lock(watch.state_mutex_);
    // The predicate covers a cookie reported before the wait began as well as spurious wake-ups.
    // An unwritten cookie skips the wait, as nothing could report it.
    const bool seen = written && watch.cookie_seen_.wait_for(lock, kWatchSyncWait, [&] {
      return watch.state_.seen_cookies.contains(n);
    });
    watch.state_.seen_cookies.erase(n);
    if (seen) {
      watch.state_.in_step = true;
    } else {
      watch.forget_listing_locked();
    }
  }
  if (written) {
    (void)platform::files().remove(cookie);
  } else {
    (void)platform::files().create_folders(cookie_folder);
  }

  std::uint64_t generation;
  {
    std::lock_guard lock(watch.state_mutex_);
    // The flag is read again because the lock was released, and another sync may have cleared it.
    if (watch.state_.in_step && watch.state_.collected) {
      std::string prefix = root.native();
      if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
      std::vector<std::string> files;
      files.reserve(watch.state_.collected->size());
      for (const std::string& rel : *watch.state_.collected) files.push_back(prefix + rel);
      return files;
    }
    // Taken before the walk, which runs unlocked, so that a change arriving during it can be
    // noticed.
    generation = watch.state_.generation;
  }
  CheckoutWalk walk = walk_checkout(root);
  std::lock_guard lock(watch.state_mutex_);
  // A listing overtaken by a change is still returned to this caller but is not kept for later
  // ones.
  if (watch.state_.generation == generation) {
    std::vector<std::string> collected;
    collected.reserve(walk.files.size());
    for (const std::string& file : walk.files) {
      if (std::optional<std::string> rel = watch.relative(file)) collected.push_back(*rel);
    }
    std::sort(collected.begin(), collected.end());
    watch.state_.collected = std::move(collected);
  }
  if (!watch.state_.ignore_rules) watch.state_.ignore_rules = IgnoreRules::load(root);
  return std::move(walk.files);
}

base::Result<FileStat> watched_file_stat(DiskWatch& watch, const fs::path& path) {
  const std::optional<std::string> rel = watch.relative(path);
  if (!rel) return stat_path(path);
  std::uint64_t generation;
  {
    std::lock_guard lock(watch.state_mutex_);
    if (watch.state_.in_step) {
      auto cached = watch.state_.stat_cache.find(*rel);
      if (cached != watch.state_.stat_cache.end()) return cached->second;
    }
    generation = watch.state_.generation;
  }
  const FileStat stat = NORLE_TRY(stat_path(path));
  std::lock_guard lock(watch.state_mutex_);
  // Both conditions matter: a sync that failed meanwhile has emptied the cache, and a new
  // generation means the stat may already be old.
  if (watch.state_.in_step && watch.state_.generation == generation) {
    watch.state_.stat_cache.insert_or_assign(*rel, stat);
  }
  return stat;
}

void register_watch(std::shared_ptr<DiskWatch> watch) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Copied first, because the next statement moves the pointer the root is reached through.
  const fs::path root = watch->root();
  r.watches.insert_or_assign(root, std::move(watch));
}

void unregister_watch(const fs::path& root) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.watches.erase(root);
}

bool any_watch_registered() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return !r.watches.empty();
}

// Tries the spelling given before paying for a canonical path, and resolves that with the registry
// unlocked so disk access does not hold up other callers.
std::shared_ptr<DiskWatch> lookup_watch(const fs::path& root) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (r.watches.empty()) return nullptr;
    auto it = r.watches.find(root);
    if (it != r.watches.end()) return it->second;
  }
  const std::optional<fs::path> canonical = canonical_or_none(root);
  if (!canonical) return nullptr;
  std::lock_guard lock(r.mutex);
  auto it = r.watches.find(*canonical);
  return it == r.watches.end() ? nullptr : it->second;
}

// Compares root lengths over the whole map. With roots "/r" and "/r/sub", the path "/r/sub/x" gets
// the second.
std::shared_ptr<DiskWatch> find_watch(const fs::path& path) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::shared_ptr<DiskWatch> best;
  for (const auto& [root, watch] : r.watches) {
    if (!path_is_within(path, root)) continue;
    if (!best || root.native().size() > best->root().native().size()) best = watch;
  }
  return best;
}

}  // namespace norle::store
