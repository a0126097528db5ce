/*
 * Keeps a short list in memory of states that came from applying drafts. remember puts a state at
 * the front under its head and draft, find looks it up by that pair and then checks the blobs, and
 * held goes by the state's own id. Each access to the list takes the mutex.
 */
#include "applied_drafts.h"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "norle/workspace/draft_on_head.h"

namespace norle::workspace {

using protocol::Hash;
using protocol::Operation;
using protocol::WorkstreamState;

AppliedDrafts& AppliedDrafts::global() {
  static AppliedDrafts drafts;
  return drafts;
}

namespace {

// Whether every blob the operations create a file from is present and
// sound, as applying them checks.
bool blobs_sound(const std::vector<Operation>& ops, const engine::ObjectStore& store) {
  std::vector<Hash> blobs;
  for (const Operation& op : ops) {
    if (const auto* create = std::get_if<Operation::FileCreate>(&op.v)) {
      if (create->blob) blobs.push_back(*create->blob);
    }
  }
  return std::ranges::all_of(
      engine::check_blobs(store, blobs),
      [](const base::Result<bool>& present) { return present.ok() && *present; });
}

}  // namespace

std::shared_ptr<const WorkstreamState> AppliedDrafts::find(const Hash& head, const Hash& draft,
                                                           const std::vector<Operation>& ops,
                                                           const engine::ObjectStore& store) const {
  std::shared_ptr<const WorkstreamState> state;
  {
    // The lock covers only the search. The copied shared_ptr keeps the state alive if the entry is
    // dropped meanwhile, and the blob checks below run without holding up other threads.
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.head == head && entry.draft == draft) {
        state = entry.state;
        break;
      }
    }
  }
  if (!state || !blobs_sound(ops, store)) return nullptr;
  return state;
}

std::shared_ptr<const WorkstreamState> AppliedDrafts::held(const Hash& id) const {
  std::lock_guard lock(mutex_);
  for (const Entry& entry : entries_) {
    // Unlike find, this checks no blobs.
    if (entry.state->id == id) return entry.state;
  }
  return nullptr;
}

void AppliedDrafts::remember(const Hash& head, const Hash& draft,
                             std::shared_ptr<const WorkstreamState> state) {
  std::lock_guard lock(mutex_);
  // Dropping the pair's old entry first keeps each pair in the list once. The limit then removes
  // the entry remembered longest ago: with kKept at 4, a fifth pair pushes out the first. A find
  // does not renew an entry.
  std::erase_if(entries_,
                [&](const Entry& entry) { return entry.head == head && entry.draft == draft; });
  entries_.push_front(Entry{head, draft, std::move(state)});
  if (entries_.size() > kKept) entries_.pop_back();
}

void AppliedDrafts::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void forget_applied_drafts() { AppliedDrafts::global().clear(); }

}  // namespace norle::workspace
