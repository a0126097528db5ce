// The blobs this process has read and found to hold what their keys name,
// each known by its store (store_tag) and key, with the stat of its file
// then: while a stat of the file gives the same file, size and change time,
// the blob has not been written since and need not be read again. Only
// files last changed a second or more before they were read are kept,
// since a write within the file system's timestamp granularity could leave
// the change time as it was. Thread-safe.
#pragma once

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "norle/platform/files.h"
#include "norle/protocol/values/hash.h"

namespace norle::store {

class VerifiedObjects {
 public:
  static VerifiedObjects& global();

  // What names the store over `root` here; found once for many look-ups.
  // Stores whose tags meet share entries safely: a stamp names one file.
  static std::uint64_t store_tag(const std::filesystem::path& root);

  // Whether the file of the blob `key` of the store `store`, examined as
  // `st`, is as it was when it was last found sound.
  bool holds(std::uint64_t store, const protocol::Hash& key, const platform::FileInfo& st) const;
  // Notes that the file of the blob, examined as `st` before a read that
  // began at `read_started` (CLOCK_REALTIME), held what its key names.
  void remember(std::uint64_t store, const protocol::Hash& key, const platform::FileInfo& st,
                const timespec& read_started);
  void clear();

  // Past this many in all, a full shard drops what it knows at once.
  static constexpr std::size_t kMaxKept = std::size_t{1} << 18;
  // Shards, each with its own lock: the pool's threads look blobs up at
  // once.
  static constexpr std::size_t kShards = 64;

 private:
  struct Stamp {
    std::uint64_t dev;
    std::uint64_t ino;
    std::uint64_t size;
    std::int64_t mtime_sec, mtime_nsec;
    std::int64_t ctime_sec, ctime_nsec;
  };
  static Stamp stamp_of(const platform::FileInfo& st);
  static bool same(const Stamp& a, const Stamp& b);

  struct Blob {
    std::uint64_t store;
    protocol::Hash key;
    friend bool operator==(const Blob&, const Blob&) = default;
  };
  // The key's first bytes are uniform already; the tag moves them per store.
  struct BlobHash {
    std::size_t operator()(const Blob& blob) const noexcept {
      return std::hash<protocol::Hash>{}(blob.key) ^ blob.store;
    }
  };

  struct Shard {
    std::mutex mutex;
    std::unordered_map<Blob, Stamp, BlobHash> stamps;
  };
  Shard& shard_of(const Blob& blob) const;

  mutable std::array<Shard, kShards> shards_;
};

// The time now, for VerifiedObjects::remember.
timespec realtime_now();

}  // namespace norle::store
