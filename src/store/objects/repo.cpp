/*
 * Holds what one handle on a store remembers: its paths, the states it has loaded and the ids of
 * file objects known to be stored. The two caches lock their own mutexes, and opening a handle
 * only computes paths.
 */
#include "norle/store/objects/repo.h"

namespace norle::store {

std::shared_ptr<const protocol::WorkstreamState> StateCache::find(const protocol::Hash& id) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(id);
  return it == states_.end() ? nullptr : it->second;
}

void StateCache::insert(std::shared_ptr<const protocol::WorkstreamState> state) {
  const protocol::Hash id = state->id;
  std::lock_guard lock(mutex_);
  // The first state kept under an id wins; inserting that id again changes nothing.
  states_.try_emplace(id, std::move(state));
}

std::string default_workstream_name() { return "main"; }

std::shared_ptr<StateCache> new_state_cache() { return std::make_shared<StateCache>(); }

// Merges the lists that insert_all() only queued, so their cost is paid at the first lookup and
// not at all without one.
bool StoredFiles::contains(const protocol::Hash& id) const {
  std::lock_guard lock(mutex_);
  for (const std::shared_ptr<const std::vector<protocol::Hash>>& ids : unmerged_) {
    ids_.insert(ids->begin(), ids->end());
  }
  unmerged_.clear();
  return ids_.contains(id);
}

void StoredFiles::insert(const protocol::Hash& id) {
  std::lock_guard lock(mutex_);
  ids_.insert(id);
}

void StoredFiles::insert_all(std::shared_ptr<const std::vector<protocol::Hash>> ids) {
  std::lock_guard lock(mutex_);
  unmerged_.push_back(std::move(ids));
}

Repo::Repo(std::filesystem::path root, RecentStates& recent_states)
    : Repo(std::move(root), config::TraceFiles{}, recent_states) {}

// Each path is built from the one before, so root_, dir_ and objects_dir_ must stay declared in
// this order. recent_states is kept as a pointer and must outlive the handle.
Repo::Repo(std::filesystem::path root, config::TraceFiles traces, RecentStates& recent_states)
    : root_(std::move(root)),
      dir_(root_ / ".norle"),
      objects_dir_(dir_ / "objects"),
      state_cache_(new_state_cache()),
      recent_states_(&recent_states),
      traces_(std::move(traces)) {}

}  // namespace norle::store
