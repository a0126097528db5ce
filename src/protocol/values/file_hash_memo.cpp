#include "norle/protocol/values/file_hash_memo.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace norle::protocol {
namespace {

// True when both refer to the same control block.
bool same_owner(const std::weak_ptr<const FileState>& a,
                const std::shared_ptr<const FileState>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::size_t FileHashMemo::AddressHash::operator()(const void* address) const noexcept {
  // Allocations are aligned: mix the bits so the low ones vary.
  auto x = reinterpret_cast<std::uintptr_t>(address);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

FileHashMemo& FileHashMemo::global() {
  // Never destroyed, so threads still running at exit can use it.
  static FileHashMemo* memo = new FileHashMemo;
  return *memo;
}

std::optional<Hash> FileHashMemo::get(const std::shared_ptr<const FileState>& file) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(file.get());
  // The address alone is not enough: the state it belonged to may have died
  // and the memory been reused. An entry answers only for the same owner;
  // `file` keeps that owner alive, so the entry's object is alive too.
  if (it == entries_.end() || !same_owner(it->second.file, file)) {
    return std::nullopt;
  }
  return it->second.hash;
}

void FileHashMemo::put(const std::shared_ptr<const FileState>& file, const Hash& hash) {
  // A pointer without an owner (aliasing an empty one) cannot be told from
  // another at the same address: it is never memoised.
  if (same_owner(std::weak_ptr<const FileState>{}, file)) return;
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(file.get(), Entry{file, hash});
  if (entries_.size() >= threshold_) prune_locked();
}

void FileHashMemo::prune() {
  std::lock_guard lock(mutex_);
  prune_locked();
  entries_.rehash(0);
}

void FileHashMemo::prune_locked() {
  std::erase_if(entries_, [](const auto& item) { return item.second.file.expired(); });
  threshold_ = std::max(kMinThreshold, 2 * entries_.size());
}

Hash FileHashMemo::hash_cached(const std::shared_ptr<const FileState>& file) {
  if (std::optional<Hash> hit = get(file)) return *hit;
  Hash hash = file->hash();
  put(file, hash);
  return hash;
}

std::size_t FileHashMemo::size() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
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
