// Loading states and their files: from the handle's state cache, the
// process's recent states, a cache pack, the manifest with its file
// objects, or the layout before format 2.
#include <utility>

#include "norle/platform/files.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/protocol/wire/pack.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/state_objects.h"
#include "norle/store/objects/state_paths.h"

namespace norle::store {

namespace fs = std::filesystem;
using protocol::FileState;
using protocol::Hash;
using protocol::ManifestFiles;
using protocol::WorkstreamState;

namespace {

std::string state_name(const Hash& id) { return "state " + protocol::short_hash(id); }

base::Error corrupt_state(const Hash& id) { return base::Error(state_name(id) + " is corrupt"); }

std::string file_object_name(const Hash& id, std::string_view key) {
  std::string name = "file object " + protocol::short_hash(id) + " (";
  name += key;
  name += ')';
  return name;
}

// The state in its cache pack, when the pack reads and holds that state; a
// pack that does not is removed.
base::Result<std::optional<WorkstreamState>> read_cache_pack(const Repo& repo, const Hash& id) {
  // Only a pack that was read but does not hold the state is removed and skipped; a read that
  // fails outright ends the load with its error.
  const fs::path path = cache_pack_path(repo.dir(), id);
  const std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
  if (!bytes) return std::optional<WorkstreamState>();
  base::Result<WorkstreamState> state = protocol::read_state_pack(*bytes);
  // A well-formed pack of another state under this name passes the parser, so the id must be
  // compared as well.
  if (state.ok() && state->id == id) return std::optional<WorkstreamState>(std::move(*state));
  (void)platform::files().remove(path);
  return std::optional<WorkstreamState>();
}

// The manifest pack of `id`, or none when it does not exist; checked to
// describe that state.
base::Result<std::optional<ManifestFiles>> read_manifest(const Repo& repo, const Hash& id) {
  const std::optional<std::string> bytes =
      NORLE_TRY(read_file_if_exists(ObjectPaths(repo).manifest(id)));
  if (!bytes) return std::optional<ManifestFiles>();
  protocol::StateManifest manifest =
      NORLE_TRY(protocol::read_manifest_pack(*bytes).with_context([&] { return state_name(id); }));
  // Unlike a cache pack, a manifest that names another state is an error: it is not removed, and
  // no other source is tried in its place.
  if (manifest.id != id) return corrupt_state(id);
  return std::optional<ManifestFiles>(std::move(manifest.files));
}

// One object that is missing or does not read fails the whole load, so a partly filled set of
// files is not returned. Keys arrive in the manifest's order, which makes the end the natural
// hint; the hint affects speed, not the result.
base::Result<protocol::StateFiles> load_file_objects(const Repo& repo, const ManifestFiles& files) {
  protocol::StateFiles loaded;
  for (const auto& [key, file_id] : files) {
    FileState file = NORLE_TRY(load_file_object(repo, key, file_id));
    loaded.emplace_hint(loaded.end(), key, std::make_shared<const FileState>(std::move(file)));
  }
  return loaded;
}

using StoredIds = std::shared_ptr<const std::vector<Hash>>;

// The ids of a recorded manifest's file objects; null when it was not.
StoredIds stored_ids(bool recorded, const ManifestFiles& files) {
  if (!recorded) return nullptr;
  auto ids = std::make_shared<std::vector<Hash>>();
  ids->reserve(files.size());
  for (const auto& [key, id] : files) ids->push_back(id);
  return ids;
}

// Both caches share one state object. The ids go only to the process-wide entry, from where
// cached_state() hands them to other handles.
SharedState cache(const Repo& repo, WorkstreamState state, StoredIds stored) {
  auto shared = std::make_shared<const WorkstreamState>(std::move(state));
  repo.state_cache().insert(shared);
  repo.recent_states().insert(repo.dir(), RecentState{shared, std::move(stored)});
  return shared;
}

// The manifest's file ids are recorded only when the manifest reads and
// matches; a cache pack stands without it.
StoredIds record_stored_manifest(const Repo& repo, const WorkstreamState& state) {
  base::Result<std::optional<ManifestFiles>> files = read_manifest(repo, state.id);
  if (!files.ok() || !*files) return nullptr;
  return stored_ids(record_manifest(repo, state, **files), **files);
}

// A cache pack alone counts here, since load_state() can read the state from it; has_state() does
// not count it.
bool stored_here(const Repo& repo, const Hash& id) {
  const ObjectPaths paths(repo);
  return platform::path_exists(paths.manifest(id)) ||
         platform::path_exists(cache_pack_path(repo.dir(), id)) ||
         platform::path_exists(paths.legacy_manifest(id));
}

// The state from this handle's cache, else as the process last loaded or
// stored it for this store, while the store still holds it; null when
// neither has it.
SharedState cached_state(const Repo& repo, const Hash& id) {
  // The handle's own cache answers without a look at the disk; only the process-wide entry is
  // checked against the store, which may have been removed since.
  if (SharedState cached = repo.state_cache().find(id)) return cached;
  std::optional<RecentState> recent = repo.recent_states().find(repo.dir(), id);
  if (!recent || !stored_here(repo, id)) return nullptr;
  // Passes on the ids of the stored file objects, so this handle knows of them without having read
  // the manifest itself.
  if (recent->stored_files) repo.stored_files().insert_all(recent->stored_files);
  repo.state_cache().insert(recent->state);
  return std::move(recent->state);
}

// Writes the state's cache pack for the next read. A pack that cannot be
// written (a full disk, say) fails no read: the state was read whole.
void keep_cache_pack(const Repo& repo, const WorkstreamState& state) {
  (void)write_cache_pack(repo, state);
}

// The last source load_state() turns to, which is why an absent file here means that the state is
// missing.
base::Result<SharedState> load_legacy_state(const Repo& repo, const Hash& id) {
  const fs::path path = ObjectPaths(repo).legacy_manifest(id);
  const std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
  if (!bytes) return base::Error::of<MissingState>(id);
  const protocol::StateManifest manifest =
      NORLE_TRY(parse_record<protocol::StateManifest>(path, *bytes));
  // The id is computed from the loaded files and then compared with the one asked for. A manifest
  // that names the right state but lists other files is caught this way.
  WorkstreamState state =
      WorkstreamState::from_files(NORLE_TRY(load_file_objects(repo, manifest.files)));
  if (state.id != id) return corrupt_state(id);
  keep_cache_pack(repo, state);
  // Null, because no manifest of the current format was recorded for this state.
  return cache(repo, std::move(state), nullptr);
}

ManifestFiles manifest_of(const WorkstreamState& state) {
  ManifestFiles files;
  for (const auto& [key, file] : state.files)
    files.emplace_hint(files.end(), key, protocol::file_hash_cached(file));
  return files;
}

}  // namespace

std::string MissingState::message() const {
  return state_name(id_) + " is missing from .norle/objects";
}

// Tries the sources from cheapest to dearest: caches, cache pack, manifest with its file objects,
// older layout. A state read from either of the last two gets a cache pack, so that the next load
// can stop earlier.
base::Result<SharedState> load_state(const Repo& repo, const Hash& id) {
  if (SharedState cached = cached_state(repo, id)) return cached;

  if (std::optional<WorkstreamState> packed = NORLE_TRY(read_cache_pack(repo, id))) {
    // Must run before the next line moves the state out of packed.
    StoredIds stored = record_stored_manifest(repo, *packed);
    return cache(repo, std::move(*packed), std::move(stored));
  }

  std::optional<ManifestFiles> files = NORLE_TRY(read_manifest(repo, id));
  // Only an absent manifest leads to the older layout; a damaged one has already returned its
  // error.
  if (!files) return load_legacy_state(repo, id);
  // The id asked for is used as it is: read_manifest() has checked that the manifest names it.
  WorkstreamState state{id, NORLE_TRY(load_file_objects(repo, *files))};
  StoredIds stored = stored_ids(record_manifest(repo, state, *files), *files);
  keep_cache_pack(repo, state);
  return cache(repo, std::move(state), std::move(stored));
}

base::Result<FileState> load_file_object(const Repo& repo, std::string_view key, const Hash& id) {
  const ObjectPaths paths(repo);
  const std::optional<std::string> packed = NORLE_TRY(read_file_if_exists(paths.file_object(id)));
  FileState file;
  if (packed) {
    file = NORLE_TRY(
        protocol::read_file_pack(*packed).with_context([&] { return file_object_name(id, key); }));
  } else {
    const fs::path path = paths.legacy_file_object(id);
    const std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
    if (!bytes) return base::Error(file_object_name(id, key) + " is missing");
    file = NORLE_TRY(parse_record<FileState>(path, *bytes));
    // Checked before the path is replaced below, so the hash is taken of the object as stored.
    if (file.hash() != id) return base::Error(file_object_name(id, key) + " is corrupt");
  }
  // Objects are found by id, not by name, so the path becomes the key asked for: the object stored
  // for b.txt, asked for as c.txt, comes back with the path c.txt.
  file.path = key;
  return file;
}

// Neither the process-wide states nor a lone cache pack count, so this can be false for a state
// that load_state() would still return.
bool has_state(const Repo& repo, const Hash& id) {
  if (repo.state_cache().find(id)) return true;
  const ObjectPaths paths(repo);
  return platform::path_exists(paths.manifest(id)) ||
         platform::path_exists(paths.legacy_manifest(id));
}

// With a manifest on disk, no file object is read, so the answer comes even when some are gone.
// Without one, the whole state is loaded and its files are hashed.
base::Result<ManifestFiles> state_manifest(const Repo& repo, const Hash& id) {
  if (SharedState cached = cached_state(repo, id)) return manifest_of(*cached);
  if (std::optional<ManifestFiles> files = NORLE_TRY(read_manifest(repo, id)))
    return std::move(*files);
  return manifest_of(*NORLE_TRY(load_state(repo, id)));
}

// A key the state does not have gives a null pointer and no error; a state that cannot be found is
// an error. For an uncached state with a manifest, only the one file object is read, and the state
// is not put in the cache.
base::Result<std::shared_ptr<const FileState>> load_state_file(const Repo& repo, const Hash& id,
                                                               std::string_view key) {
  if (SharedState cached = cached_state(repo, id)) {
    auto it = cached->files.find(key);
    return it == cached->files.end() ? nullptr : it->second;
  }
  const ManifestFiles files = NORLE_TRY(state_manifest(repo, id));
  auto it = files.find(key);
  if (it == files.end()) return std::shared_ptr<const FileState>();
  return std::make_shared<const FileState>(NORLE_TRY(load_file_object(repo, key, it->second)));
}

// The callback is asked only for a state the store does not have, and what it returns is not
// cached here. A key absent from that state gives null, as in load_state_file().
base::Result<std::shared_ptr<const FileState>> file_in_state(const Repo& repo,
                                                             const ReadState& read_state,
                                                             const Hash& id, std::string_view key) {
  if (has_state(repo, id)) return load_state_file(repo, id, key);
  const SharedState state = NORLE_TRY(read_state(id));
  auto it = state->files.find(key);
  return it == state->files.end() ? nullptr : it->second;
}

}  // namespace norle::store
