/*
 * Remembers in memory which blob files were found sound, as stat stamps in hash maps spread over
 * separately locked shards. A reader asks holds() with a fresh stat. When the answer is no, it
 * reads and checks the blob itself, then hands remember() the stat and the clock time taken before
 * that read.
 */
#include "verified_objects.h"

#include <functional>
#include <string>

namespace norle::store {

VerifiedObjects& VerifiedObjects::global() {
  static VerifiedObjects objects;
  return objects;
}

std::uint64_t VerifiedObjects::store_tag(const std::filesystem::path& root) {
  return std::hash<std::string>{}(root.native());
}

VerifiedObjects::Stamp VerifiedObjects::stamp_of(const platform::FileInfo& st) {
  return Stamp{st.device,         st.inode,           st.size,         st.modified_seconds,
               st.modified_nanos, st.changed_seconds, st.changed_nanos};
}

bool VerifiedObjects::same(const Stamp& a, const Stamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime_sec == b.mtime_sec &&
         a.mtime_nsec == b.mtime_nsec && a.ctime_sec == b.ctime_sec && a.ctime_nsec == b.ctime_nsec;
}

VerifiedObjects::Shard& VerifiedObjects::shard_of(const Blob& blob) const {
  return shards_[BlobHash{}(blob) % kShards];
}

bool VerifiedObjects::holds(std::uint64_t store, const protocol::Hash& key,
                            const platform::FileInfo& st) const {
  const Blob blob{store, key};
  Shard& shard = shard_of(blob);
  std::lock_guard lock(shard.mutex);
  const auto found = shard.stamps.find(blob);
  // An unknown blob and a changed file give the same answer. An outdated stamp stays until
  // remember() replaces it or the shard is cleared.
  return found != shard.stamps.end() && same(found->second, stamp_of(st));
}

void VerifiedObjects::remember(std::uint64_t store, const protocol::Hash& key,
                               const platform::FileInfo& st, const timespec& read_started) {
  // Changed less than a second before the read: a later write may not show.
  const bool settled =
      st.changed_seconds + 1 < read_started.tv_sec ||
      (st.changed_seconds + 1 == read_started.tv_sec && st.changed_nanos <= read_started.tv_nsec);
  // For a file changed at 100 s and 500 ns, a read begun at 101 s and 499 ns is not kept, while
  // one begun at 101 s and 500 ns is.
  if (!settled) return;
  const Blob blob{store, key};
  Shard& shard = shard_of(blob);
  std::lock_guard lock(shard.mutex);
  // Each shard may hold 262144 / 64 = 4096 stamps before it is emptied.
  if (shard.stamps.size() >= kMaxKept / kShards) shard.stamps.clear();
  shard.stamps.insert_or_assign(blob, stamp_of(st));
}

void VerifiedObjects::clear() {
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    shard.stamps.clear();
    // Clearing a map may keep its buckets, and this lets it give them up.
    shard.stamps.rehash(0);
  }
}

timespec realtime_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace norle::store
