// The objects this process has read and found to hold what their keys name,
// each with the stat of its file then: while a stat of the path gives the
// same file, size and change time, the object has not been written since and
// need not be read again. Only files last changed a second or more before
// they were read are kept, since a write within the file system's timestamp
// granularity could leave the change time as it was. Thread-safe.
#pragma once

#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "norle/platform/files.h"

namespace norle::store {

class VerifiedObjects {
 public:
  static VerifiedObjects& global();

  // Whether the object file at `path`, examined as `st`, is as it was when
  // it was last found sound.
  bool holds(const std::string& path, const platform::FileInfo& st) const;
  // Notes that the file at `path`, examined as `st` before a read that
  // began at `read_started` (CLOCK_REALTIME), held what its key names.
  void remember(const std::string& path, const platform::FileInfo& st,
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

  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Stamp> stamps;
  };
  Shard& shard_of(const std::string& path) const;

  mutable std::array<Shard, kShards> shards_;
};

// The time now, for VerifiedObjects::remember.
timespec realtime_now();

}  // namespace norle::store
