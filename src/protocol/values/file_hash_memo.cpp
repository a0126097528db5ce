#include "norle/protocol/values/file_hash_memo.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>

namespace norle::protocol {
namespace {

// True when both refer to the same control block.
bool same_owner(const std::weak_ptr<const FileState>& a,
                const std::shared_ptr<const FileState>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Allocations are aligned: the bits are mixed so that the low ones vary.
std::size_t address_hash(const void* address) {
  auto x = reinterpret_cast<std::uintptr_t>(address);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

// The table size for `count` entries: a power of two at least twice it.
std::size_t table_size_for(std::size_t count) {
  return std::bit_ceil(std::max<std::size_t>(16, 2 * count));
}

}  // namespace

FileHashMemo& FileHashMemo::global() {
  // Never destroyed, so threads still running at exit can use it.
  static FileHashMemo* memo = new FileHashMemo;
  return *memo;
}

std::size_t FileHashMemo::slot_of(const void* address) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = address_hash(address) & mask;
  while (slots_[at].address != nullptr && slots_[at].address != address) at = (at + 1) & mask;
  return at;
}

std::optional<Hash> FileHashMemo::get(const std::shared_ptr<const FileState>& file) const {
  std::shared_lock lock(mutex_);
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[slot_of(file.get())];
  // The address alone is not enough: the state it belonged to may have died
  // and the memory been reused. An entry answers only for the same owner;
  // `file` keeps that owner alive, so the entry's object is alive too.
  if (slot.address == nullptr || !same_owner(slot.file, file)) return std::nullopt;
  return slot.hash;
}

void FileHashMemo::put(const std::shared_ptr<const FileState>& file, const Hash& hash) {
  // A pointer without an owner (aliasing an empty one) cannot be told from
  // another at the same address: it is never memoised.
  if (same_owner(std::weak_ptr<const FileState>{}, file)) return;
  std::lock_guard lock(mutex_);
  put_since_prune_ = true;
  if (2 * (size_ + 1) > slots_.size()) rebuild(std::move(slots_), size_ + 1);
  Slot& slot = slots_[slot_of(file.get())];
  if (slot.address == nullptr) ++size_;
  slot = Slot{file.get(), file, hash};
  if (size_ >= threshold_) prune_locked();
}

void FileHashMemo::rebuild(std::vector<Slot> entries, std::size_t count) {
  slots_ = std::vector<Slot>(table_size_for(count));
  for (Slot& entry : entries) {
    if (entry.address != nullptr) slots_[slot_of(entry.address)] = std::move(entry);
  }
}

void FileHashMemo::prune() {
  std::lock_guard lock(mutex_);
  prune_locked();
}

void FileHashMemo::prune_after_puts() {
  std::lock_guard lock(mutex_);
  if (put_since_prune_) prune_locked();
}

// Drops the dead entries and sizes the table to those left.
void FileHashMemo::prune_locked() {
  put_since_prune_ = false;
  std::size_t live = 0;
  for (Slot& slot : slots_) {
    if (slot.address == nullptr) continue;
    if (slot.file.expired()) {
      slot = Slot{};
    } else {
      ++live;
    }
  }
  size_ = live;
  rebuild(std::move(slots_), live);
  threshold_ = std::max(kMinThreshold, 2 * size_);
}

Hash FileHashMemo::hash_cached(const std::shared_ptr<const FileState>& file) {
  if (std::optional<Hash> hit = get(file)) return *hit;
  Hash hash = file->hash();
  put(file, hash);
  return hash;
}

std::size_t FileHashMemo::size() const {
  std::shared_lock lock(mutex_);
  return size_;
}

std::size_t FileHashMemo::prune_threshold() const {
  std::shared_lock lock(mutex_);
  return threshold_;
}

Hash file_hash_cached(const std::shared_ptr<const FileState>& file) {
  return FileHashMemo::global().hash_cached(file);
}

std::optional<Hash> file_hash_memo_get(const std::shared_ptr<const FileState>& file) {
  return FileHashMemo::global().get(file);
}

void file_hash_memo_put(const std::shared_ptr<const FileState>& file, const Hash& hash) {
  FileHashMemo::global().put(file, hash);
}

bool same_file(const std::shared_ptr<const FileState>& a,
               const std::shared_ptr<const FileState>& b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return file_hash_cached(a) == file_hash_cached(b);
}

}  // namespace norle::protocol
