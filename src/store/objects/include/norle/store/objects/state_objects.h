// Workstream states stored by their parts under `.norle`, and changesets.
//
// Every distinct file content is one file object, objects/files/<2>/<62>.bin
// (an 'F' pack, named by FileState::hash); every state is one manifest,
// objects/states/<2>/<62>.bin (an 'M' pack: the state id and each key's
// file-object id). File objects are written before the manifest, so a
// manifest on disk names file objects that exist. On top, one cache pack
// per state, cache/packs/<64 hex>.pack (an 'S' pack), lets a state load with
// one read; at most 16 are kept. Files of the layout before format 2
// (objects/files/<2>/<62>.json, objects/states/<2>/<62>.json) are read,
// checked and never written.
//
// Loaded and stored states go into the handle's state cache and the
// process's recent states, and the file objects known to be stored into the
// handle's stored-files set. No file lock is taken here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// Cache packs kept after each write.
inline constexpr std::size_t kCachePacksKept = 16;

// <folder>/<first 2 hex digits>/<other 62>.<extension>
std::filesystem::path packed_object_path(const std::filesystem::path& folder,
                                         const protocol::Hash& id, std::string_view extension);
// <dir>/cache/packs/<64 hex digits>.pack
std::filesystem::path cache_pack_path(const std::filesystem::path& dir, const protocol::Hash& id);

using SharedState = std::shared_ptr<const protocol::WorkstreamState>;

// Stores the state under its id (taken as given): the file objects not yet
// stored, the manifest and the cache pack, then caches it. A state whose
// manifest exists is only cached. Fails with the first write's error; what
// was written stays (valid objects, reused by the next store).
base::Result<protocol::Hash> store_state(const Repo& repo, SharedState state);

// The payload of load_state's "state <h10> is missing from
// .norle/objects": the store holds no part of the state (as opposed to
// parts that cannot be read or do not check out).
class MissingState final : public base::ErrorPayload {
 public:
  explicit MissingState(const protocol::Hash& id) : id_(id) {}
  const protocol::Hash& id() const { return id_; }
  std::string message() const override;

 private:
  protocol::Hash id_;
};

// The state of `id`: from the handle's cache, else the process's recent
// states while the store still holds the state, else its cache pack (one
// that does not read or holds another state is removed), else its manifest
// and file objects, else the legacy files (their id recomputed and
// compared). A state read from its parts gets a cache pack when it can be
// written. Errors:
//   "state <h10>: corrupt pack: <reason>"          a damaged manifest
//   "state <h10> is corrupt"                       another state's parts
//   "state <h10> is missing from .norle/objects"  (a MissingState)
//   the file objects' errors (load_file_object), "reading <path>: <error>",
//   and "parsing <path>: <error>" for a malformed legacy file.
base::Result<SharedState> load_state(const Repo& repo, const protocol::Hash& id);

// Whether the state can be loaded without a server: cached, or a manifest
// (new or legacy) exists. Cache packs are not consulted.
bool has_state(const Repo& repo, const protocol::Hash& id);

// The ids among `ids` that have no blob file in the object store, in
// ascending order. A folder or a dangling link in a blob's place counts as
// missing; the file system is asked afresh for each id.
std::vector<protocol::Hash> missing_blobs(const Repo& repo, const std::set<protocol::Hash>& ids);

// Each file key of the state and its file-object id, without loading file
// objects when the state is cached or has a manifest.
base::Result<protocol::ManifestFiles> state_manifest(const Repo& repo, const protocol::Hash& id);

// The file of `key` in the state, or null when the state has none.
base::Result<std::shared_ptr<const protocol::FileState>> load_state_file(const Repo& repo,
                                                                         const protocol::Hash& id,
                                                                         std::string_view key);

// The file object `id`, with `key` as its path. Errors:
//   "file object <h10> (<key>): corrupt pack: <reason>"
//   "file object <h10> (<key>) is missing"
//   "file object <h10> (<key>) is corrupt"   a legacy object of another hash
//   "reading <path>: <error>", "parsing <path>: <error>"
base::Result<protocol::FileState> load_file_object(const Repo& repo, std::string_view key,
                                                   const protocol::Hash& id);

// Writes the state's cache pack unless it exists, then removes the oldest
// packs (by modification time, ties by path) beyond kCachePacksKept, never
// the one just written. Other files in the folder stay.
base::Status write_cache_pack(const Repo& repo, const protocol::WorkstreamState& state);

// What a manifest of `state` proves: when its keys are the state's and its
// ids add up to the state's id, each file's id goes into the file-hash memo
// and the stored-files set, and the result is true. Otherwise nothing
// happens.
bool record_manifest(const Repo& repo, const protocol::WorkstreamState& state,
                     const protocol::ManifestFiles& files);

// The changeset put into the object store (its id must be its content
// hash); its id.
base::Result<protocol::Hash> store_changeset(const Repo& repo,
                                             const protocol::Changeset& changeset);
// The stored changeset, checked against its id; "changeset <h10> is missing
// from .norle/objects" when absent.
base::Result<protocol::Changeset> load_changeset(const Repo& repo, const protocol::Hash& id);

// Asks a repository backend for a whole state (the remote one fetches it).
using ReadState = std::function<base::Result<SharedState>(const protocol::Hash&)>;

// The file of `key` in the state: from the local store when it has the
// state, else from `read_state`; null when the state has no such file.
base::Result<std::shared_ptr<const protocol::FileState>> file_in_state(const Repo& repo,
                                                                       const ReadState& read_state,
                                                                       const protocol::Hash& id,
                                                                       std::string_view key);

}  // namespace norle::store
