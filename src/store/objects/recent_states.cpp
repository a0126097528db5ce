/*
 * Keeps recently used states in memory, each found by its store folder and id. The items run from
 * least to most recently used: a lookup moves its hit to the back, and an insert appends there,
 * then evicts from the front until both bounds hold or one item is left. The mutex guards the
 * items and the running total of their files, which must change together.
 */
#include "norle/store/objects/recent_states.h"

#include <algorithm>
#include <utility>

namespace norle::store {

RecentStates& RecentStates::global() {
  static RecentStates instance;
  return instance;
}

// Scans linearly; callers hold mutex_ already.
std::vector<RecentStates::Item>::iterator RecentStates::locate(const std::string& dir,
                                                               const protocol::Hash& id) {
  return std::ranges::find_if(
      items_, [&](const Item& item) { return item.recent.state->id == id && item.dir == dir; });
}

std::optional<RecentState> RecentStates::find(const std::filesystem::path& dir,
                                              const protocol::Hash& id) {
  const std::string& key = dir.native();
  std::lock_guard lock(mutex_);
  const auto found = locate(key, id);
  if (found == items_.end()) return std::nullopt;
  // Moves the hit to the back and keeps the others in order: finding a in [a, b, c] leaves [b, c,
  // a].
  std::rotate(found, found + 1, items_.end());
  return items_.back().recent;
}

void RecentStates::insert(const std::filesystem::path& dir, RecentState recent) {
  if (states_kept_ == 0) return;
  std::vector<Item> evicted;
  {
    std::string key = dir.native();
    const protocol::Hash id = recent.state->id;
    std::lock_guard lock(mutex_);
    const auto found = locate(key, id);
    if (found != items_.end()) {
      // Must run before the old item is moved from below.
      if (!recent.stored_files) recent.stored_files = found->recent.stored_files;
      files_ -= found->recent.state->files.size();
      evicted.push_back(std::move(*found));
      items_.erase(found);
    }
    files_ += recent.state->files.size();
    items_.push_back(Item{std::move(key), std::move(recent)});
    while (items_.size() > 1 && (items_.size() > states_kept_ || files_ > files_kept_)) {
      files_ -= items_.front().recent.state->files.size();
      evicted.push_back(std::move(items_.front()));
      items_.erase(items_.begin());
    }
  }
  // The evicted states are freed here, after the lock.
}

void RecentStates::clear() {
  std::vector<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
    files_ = 0;
  }
  // Freed here, after the lock.
  last_pack_.clear();
}

std::size_t RecentStates::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace norle::store
