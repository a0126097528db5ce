// Workstream states: every file of a workstream at one head, by canonical
// file key, sealed with the state id.
//
// The state id is the framed hash "norle/workstream-state/v1" of the file
// count, then for each entry in key order the key's bytes and the file hash.
// File hashes come through the file-hash memo, so sealing a state that
// shares its unchanged files with an earlier one hashes the changed files
// only. Status and path take no part: states with the same keys and file
// hashes have the same id.
//
// A valid state: every key is canonical, every file's path equals its key,
// every file has a valid shape (check_state_file), and `id` is the state id
// of `files`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "norle/base/error.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol {

// Canonical file key to the file's shared, immutable state, ordered by the
// keys' bytes. No value is null.
using StateFiles = std::map<std::string, std::shared_ptr<const FileState>, std::less<>>;

// A state as read from outside the process, before its entries are checked.
struct RawWorkstreamState {
  Hash id;
  StateFiles files;
};

struct WorkstreamState {
  // The state id.
  Hash id;
  StateFiles files;

  // The state id of `files`.
  static Hash compute_id(const StateFiles& files);

  // The state of `files` with its id computed; the entries are not checked.
  static WorkstreamState from_files(StateFiles files);

  // Checks every entry in key order with check_state_file and fails with
  // the first entry's error text; otherwise the state with its id computed.
  static base::Result<WorkstreamState> new_checked(StateFiles files);

  // Checks every entry in key order like new_checked; on success the state
  // keeps the stored id, which is neither recomputed nor compared.
  static base::Result<WorkstreamState> try_from_raw(RawWorkstreamState raw);

  // Checks every entry in key order; fails with the first entry's error
  // text. The id is not looked at.
  base::Status validate() const;

  // Equal ids and files equal by value.
  friend bool operator==(const WorkstreamState&, const WorkstreamState&);
};

// The same keys, each with an equal file state (compared by value, not by
// pointer).
bool same_files(const StateFiles& a, const StateFiles& b);

}  // namespace norle::protocol
