// The handle of one checkout's state directory, `.norle`.
//
// A handle names the directory and carries what the store's operations
// share while it lives: a cache of loaded states and the set of file objects
// known to be stored; the states loaded last outlive it, shared with the
// store's other handles (recent_states.h). Building one touches no file. A handle is shared
// between threads; its two guarded members are the only things written
// through it, each under its own mutex, held for one look-up or insertion.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "norle/base/error.h"
#include "norle/config/env.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/locks/lock_guards.h"
#include "norle/store/objects/recent_states.h"

namespace norle::store {

// Loaded states by id, one cache per handle, without size limit or
// eviction.
class StateCache {
 public:
  // The cached state of `id`, or null.
  std::shared_ptr<const protocol::WorkstreamState> find(const protocol::Hash& id) const;
  // Keeps `state` under its id; an entry already there stays.
  void insert(std::shared_ptr<const protocol::WorkstreamState> state);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<protocol::Hash, std::shared_ptr<const protocol::WorkstreamState>> states_;
};

std::shared_ptr<StateCache> new_state_cache();

// Ids of the file objects a handle knows to be stored.
class StoredFiles {
 public:
  bool contains(const protocol::Hash& id) const;
  void insert(const protocol::Hash& id);
  // Takes the ids as shared: they are merged in only once a look-up needs
  // them, since most handles that bring a state in never store one.
  void insert_all(std::shared_ptr<const std::vector<protocol::Hash>> ids);

 private:
  mutable std::mutex mutex_;
  mutable std::unordered_set<protocol::Hash> ids_;
  mutable std::vector<std::shared_ptr<const std::vector<protocol::Hash>>> unmerged_;
};

// The version of the `.norle` layout that this build writes. A checkout
// without a format file is at version 1.
inline constexpr std::uint32_t kFormatVersion = 2;

// "main": the workstream the layout upgrade uses when it finds none.
std::string default_workstream_name();

// Every lock wait polls up to this long.
inline constexpr std::chrono::milliseconds kLockWait{30'000};

class Repo {
 public:
  // The handle of the checkout at `root` (kept as given, not made
  // canonical), with a fresh state cache, sharing `recent_states` with the
  // other handles of the process. Its locks are traced to the lock log of
  // `traces` (none when not given). Touches no file.
  static Repo open(std::filesystem::path root) { return Repo(std::move(root)); }
  explicit Repo(std::filesystem::path root, RecentStates& recent_states = RecentStates::global());
  Repo(std::filesystem::path root, config::TraceFiles traces,
       RecentStates& recent_states = RecentStates::global());
  Repo(const Repo&) = delete;
  Repo& operator=(const Repo&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // root/.norle
  const std::filesystem::path& dir() const { return dir_; }
  // root/.norle/objects: the object store's folder.
  const std::filesystem::path& objects_dir() const { return objects_dir_; }

  StateCache& state_cache() const { return *state_cache_; }
  StoredFiles& stored_files() const { return stored_files_; }
  RecentStates& recent_states() const { return *recent_states_; }
  const config::TraceFiles& traces() const { return traces_; }

  // The number in dir/"format": its text trimmed of white space, an
  // unsigned 32-bit decimal with an optional '+'. A missing, unreadable or
  // malformed file reads as 1. Never fails.
  std::uint32_t read_format_version() const;
  // Writes "2\n" to dir/"format".
  base::Status write_format_version() const;

  // The repository lock, dir/"lock". Fails when another handle holds it for
  // longer than `wait`.
  base::Result<SharedLockGuard> lock_shared(std::chrono::milliseconds wait) const;

  // The lock of `session`, dir/"locks/sessions/<session>.lock": re-entrant
  // within a thread; refused while this thread holds the repository lock.
  base::Result<SessionLockGuard> lock_session(std::string_view session,
                                              std::chrono::milliseconds wait) const;

  // The lock for one file's update, dir/"locks/<name>.lock". Callers keep
  // the default wait.
  base::Result<NamedLockGuard> lock_named(std::string_view name,
                                          std::chrono::milliseconds wait = kLockWait) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path dir_;
  std::filesystem::path objects_dir_;
  std::shared_ptr<StateCache> state_cache_;
  mutable StoredFiles stored_files_;
  RecentStates* recent_states_;
  config::TraceFiles traces_;
};

}  // namespace norle::store
