/*
 * Remembers the stat stamp of a file by its path, so that holds can tell from a fresh stat alone
 * whether the file still looks as it did. remember also takes the time the read started and keeps
 * nothing for a file changed too recently. Paths are spread by hash over shards with a mutex each.
 */
#include "verified_objects.h"

#include <functional>

namespace norle::store {

VerifiedObjects& VerifiedObjects::global() {
  static VerifiedObjects objects;
  return objects;
}

VerifiedObjects::Stamp VerifiedObjects::stamp_of(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The change time counts too: a program can set the modification time back, but not that one.
bool VerifiedObjects::same(const Stamp& a, const Stamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec && a.ctime.tv_sec == b.ctime.tv_sec &&
         a.ctime.tv_nsec == b.ctime.tv_nsec;
}

VerifiedObjects::Shard& VerifiedObjects::shard_of(const std::string& path) const {
  return shards_[std::hash<std::string>{}(path) % kShards];
}

bool VerifiedObjects::holds(const std::string& path, const struct stat& st) const {
  Shard& shard = shard_of(path);
  std::lock_guard lock(shard.mutex);
  const auto found = shard.stamps.find(path);
  return found != shard.stamps.end() && same(found->second, stamp_of(st));
}

void VerifiedObjects::remember(const std::string& path, const struct stat& st,
                               const timespec& read_started) {
  // Changed less than a second before the read: a later write may not show.
  const bool settled =
      st.st_ctim.tv_sec + 1 < read_started.tv_sec ||
      (st.st_ctim.tv_sec + 1 == read_started.tv_sec && st.st_ctim.tv_nsec <= read_started.tv_nsec);
  // A file changed at 10.5 s is kept for a read started at 11.5 s, not at 11.4 s.
  if (!settled) return;
  Shard& shard = shard_of(path);
  std::lock_guard lock(shard.mutex);
  // A full shard is emptied whole; its paths then just miss in holds.
  if (shard.stamps.size() >= kMaxKept / kShards) shard.stamps.clear();
  shard.stamps.insert_or_assign(path, stamp_of(st));
}

void VerifiedObjects::clear() {
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    shard.stamps.clear();
    shard.stamps.rehash(0);
  }
}

timespec realtime_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace norle::store
