// The file-hash memo: file hashes of shared file states, kept per object so
// that a state id over thousands of unchanged, shared files costs one file
// hash per changed file.
//
// An entry is keyed by the address of the shared FileState and holds a weak
// reference to it, in one flat table probed from the address: a look-up
// reads the entry alone, not a chain of nodes. It answers only for that
// same live object (same address and same owner), so a state created later
// at a reused address never gets another's hash. Dead entries linger until
// the next prune, and with them the memory of their file states (made with
// make_shared) that the weak references keep: when an insertion brings the
// entry count to the threshold (initially 65536), or on prune(), every entry
// whose file state is gone is removed and the threshold becomes the larger
// of 65536 and twice the entries left.
//
// Thread-safe: one lock, held for one look-up (shared: look-ups run side
// by side) or one insertion with its prune, never while a hash is
// computed. A shared FileState must not change while it is shared, so a
// memoised hash stays right while it lives. Every `file` argument must be
// non-null, except in same_file.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "norle/protocol/states/file_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol {

class FileHashMemo {
 public:
  static constexpr std::size_t kMinThreshold = 0x10000;

  // The process-wide memo, created on first use.
  static FileHashMemo& global();

  // The memoised hash of this very object, or none.
  std::optional<Hash> get(const std::shared_ptr<const FileState>& file) const;
  // Stores the hash, replacing an entry for the same address.
  void put(const std::shared_ptr<const FileState>& file, const Hash& hash);
  // The memoised hash; on a miss computes it (without the lock) and stores it.
  Hash hash_cached(const std::shared_ptr<const FileState>& file);

  // Prunes now, and shrinks the table to the entries left.
  void prune();
  // Prunes as prune() does when an entry was stored since the last prune.
  // Work that stored none brought no state in, so it pushed none out of the
  // caches; the few entries it may leave dead wait for the next prune. A
  // pass over every entry is a large part of a step that finds nothing.
  void prune_after_puts();

  // Entries, live and dead.
  std::size_t size() const;
  std::size_t prune_threshold() const;

 private:
  // A free slot has no address.
  struct Slot {
    const void* address = nullptr;
    std::weak_ptr<const FileState> file;
    Hash hash;
  };

  // The slot holding `address`, else the free slot where it would go; the
  // table has a free slot. Called with the mutex held.
  std::size_t slot_of(const void* address) const;
  // Places every entry of `entries` in a table for `count` entries.
  void rebuild(std::vector<Slot> entries, std::size_t count);
  // Called with the mutex held.
  void prune_locked();

  mutable std::shared_mutex mutex_;
  // A power of two in size, at most half full; empty before the first put.
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t threshold_ = kMinThreshold;
  bool put_since_prune_ = false;
};

// The process-wide memo's hash_cached, get and put.
Hash file_hash_cached(const std::shared_ptr<const FileState>& file);
std::optional<Hash> file_hash_memo_get(const std::shared_ptr<const FileState>& file);
void file_hash_memo_put(const std::shared_ptr<const FileState>& file, const Hash& hash);

// Whether both files are absent (null), or both present with the same file
// hash (through the process-wide memo).
bool same_file(const std::shared_ptr<const FileState>& a,
               const std::shared_ptr<const FileState>& b);

}  // namespace norle::protocol
