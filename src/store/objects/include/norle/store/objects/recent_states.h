// The states a process loaded or stored last, shared by every handle of the
// same store. The follow step opens a new handle for every add; without
// this each one decoded the head's cache pack again and freed it at close,
// about two thirds of a no-change add in a 10 000-file checkout.
//
// States are immutable and named by their content, so one decoded copy
// serves every handle. Entries are keyed by the store's directory as the
// handle names it; the least recently used go first once more than
// `states_kept` states, or more than `files_kept` files in all, are held
// (the newest state stays in any case); with `states_kept` 0 none is held.
// Thread-safe: one mutex, held for one look-up or insertion; evicted states
// are freed outside it.
//
// With them goes what is known of the last cache pack written
// (last_state_pack.h), which lives and is let go with the states.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/objects/last_state_pack.h"

namespace norle::store {

struct RecentState {
  std::shared_ptr<const protocol::WorkstreamState> state;
  // The ids of the state's file objects that a manifest proved stored;
  // null when nothing proved them.
  std::shared_ptr<const std::vector<protocol::Hash>> stored_files;
};

class RecentStates {
 public:
  static constexpr std::size_t kStatesKept = 8;
  static constexpr std::size_t kFilesKept = 400'000;

  explicit RecentStates(std::size_t states_kept = kStatesKept, std::size_t files_kept = kFilesKept)
      : states_kept_(states_kept), files_kept_(files_kept) {}
  RecentStates(const RecentStates&) = delete;
  RecentStates& operator=(const RecentStates&) = delete;

  // The process-wide instance that handles use unless given another.
  static RecentStates& global();

  // The state `id` of the store at `dir`, made the most recently used; none
  // when not held.
  std::optional<RecentState> find(const std::filesystem::path& dir, const protocol::Hash& id);
  // Holds `recent` as the most recently used state of the store at `dir`.
  // An entry of that state already held keeps its proof of stored files
  // when `recent` brings none.
  void insert(const std::filesystem::path& dir, RecentState recent);

  // Lets go of every state held, and of the last pack.
  void clear();

  std::size_t size() const;

  LastStatePack& last_pack() { return last_pack_; }

 private:
  struct Item {
    std::string dir;
    RecentState recent;
  };
  // Called with the mutex held.
  std::vector<Item>::iterator locate(const std::string& dir, const protocol::Hash& id);

  const std::size_t states_kept_;
  const std::size_t files_kept_;
  mutable std::mutex mutex_;
  // Least recently used first.
  std::vector<Item> items_;
  std::size_t files_ = 0;
  LastStatePack last_pack_;
};

}  // namespace norle::store
