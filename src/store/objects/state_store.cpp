// Storing states, cache packs and their pruning, manifests' proofs, blobs'
// presence and changesets.
#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "norle/base/bytes.h"
#include "norle/engine/object_store.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/protocol/wire/pack.h"
#include "norle/store/objects/dir_listing.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/last_state_pack.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/state_objects.h"
#include "norle/store/objects/state_paths.h"

namespace norle::store {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::ManifestFiles;
using protocol::WorkstreamState;

// The first two hex digits of the id become a subfolder and the other 62 the file name: an id of
// 0123...ef with the extension "bin" gives folder/01/23...ef.bin. The dot is added here, so
// callers pass the extension without one.
fs::path packed_object_path(const fs::path& folder, const Hash& id, std::string_view extension) {
  const std::string hex = id.to_hex();
  std::string name = hex.substr(2);
  name += '.';
  name += extension;
  return folder / hex.substr(0, 2) / name;
}

// The name is the whole id in one flat folder, unlike the split objects, so pruning has a single
// folder to list.
fs::path cache_pack_path(const fs::path& dir, const Hash& id) {
  return dir / "cache" / "packs" / (id.to_hex() + ".pack");
}

namespace {

// Removes the oldest packs beyond the kept number; `written` is never
// removed, so it may stand as one more.
void prune_cache_packs(const fs::path& folder, const fs::path& written) {
  platform::Files& files = platform::files();
  // Pairs compare member by member, so sorting puts the oldest pack first by seconds, then
  // nanoseconds, with the path settling ties.
  std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, fs::path>> packs;
  for (const DirEntry& entry : read_dir_entries(folder)) {
    if (!is_pack_file(entry)) continue;
    // A pack that cannot be examined, for instance because another process has just removed it, is
    // neither counted nor removed.
    const base::Result<platform::FileInfo> info = files.info(entry.path);
    if (info.ok())
      packs.emplace_back(std::pair(info->modified_seconds, info->modified_nanos), entry.path);
  }
  // This also keeps the unsigned subtraction below from wrapping when there are fewer packs than
  // the kept number.
  if (packs.size() <= kCachePacksKept) return;
  std::sort(packs.begin(), packs.end());
  const std::size_t surplus = packs.size() - kCachePacksKept;
  for (std::size_t i = 0; i < surplus; ++i) {
    // No newer pack is removed in its stead. With two packs too many and `written` among the two
    // oldest, one is removed and one more than the kept number stays.
    if (packs[i].second == written) continue;
    (void)files.remove(packs[i].second);
  }
}

}  // namespace

base::Status write_cache_pack(const Repo& repo, const WorkstreamState& state) {
  const fs::path path = cache_pack_path(repo.dir(), state.id);
  // A pack already there is taken by its name alone, and nothing is noted or pruned.
  if (platform::path_exists(path)) return base::ok_status();
  // Not flushed: read_cache_pack checks the pack and removes a torn one,
  // and the state is also kept by its manifest and file objects.
  platform::AtomicWriteOptions options(platform::TempName::Anonymous);
  options.create_parents = true;
  options.flush = false;
  // Copied from the last pack written where the files are the same.
  LastStatePack& last = repo.recent_states().last_pack();
  protocol::WrittenPack written;
  NORLE_TRY(platform::write_file_atomic_from(
      path, [&](const base::ByteSink& sink) { return last.write(state, sink, written); }, options));
  // Reached only when the write went through, so the pack noted as the last one is in place under
  // `path` for later writes to copy from.
  last.note(path, state, std::move(written));
  prune_cache_packs(path.parent_path(), path);
  return base::ok_status();
}

// Takes over the file hashes of a manifest for a state already in memory, so they need not be
// computed again. All checks come before the first change: on false, neither the memo nor the set
// of stored files has been touched.
bool record_manifest(const Repo& repo, const WorkstreamState& state, const ManifestFiles& files) {
  // Must come first: std::equal below is given no end for state.files and would run past it if
  // `files` were longer.
  if (files.size() != state.files.size()) return false;
  if (!std::equal(files.begin(), files.end(), state.files.begin(),
                  [](const auto& a, const auto& b) { return a.first == b.first; }))
    return false;
  // Equal keys say nothing about the hashes. Only the sum over keys and hashes ties them to this
  // state, and without it a wrong hash could enter the memo.
  if (protocol::StateManifest::compute_id(files) != state.id) return false;
  auto file = state.files.begin();
  // The keys were found equal in order, so stepping both containers together pairs each file state
  // with its own hash.
  for (const auto& [key, id] : files) {
    protocol::file_hash_memo_put(file->second, id);
    repo.stored_files().insert(id);
    ++file;
  }
  return true;
}

// Writes in the order file objects, flush, manifest, cache pack. The manifest's presence is what
// marks a state as stored, so a call cut short before it leaves only objects, and the next call
// goes through the files again.
base::Result<Hash> store_state(const Repo& repo, SharedState state) {
  // Copied now because `state` is moved away before the return.
  const Hash id = state->id;
  const ObjectPaths paths(repo);
  // Stays null when the manifest was already there, as the file ids are not gathered then.
  std::shared_ptr<std::vector<Hash>> stored;
  if (!platform::path_exists(paths.manifest(id))) {
    stored = std::make_shared<std::vector<Hash>>();
    stored->reserve(state->files.size());
    ManifestFiles manifest;
    // The plain pointers reach into `state`, which this call holds until after the writes are
    // done.
    std::vector<std::pair<const protocol::FileState*, Hash>> unstored;
    for (const auto& [key, file] : state->files) {
      const Hash file_id = protocol::file_hash_cached(file);
      // Ids join the stored set only after the flush, so two keys with equal file states both land
      // here and their tasks aim at the same object path.
      if (!repo.stored_files().contains(file_id)) unstored.emplace_back(file.get(), file_id);
      manifest.emplace_hint(manifest.end(), key, file_id);
      stored->push_back(file_id);
    }
    // Each file object is written on the pool, then all are flushed
    // together, before the manifest that names them; the first error in key
    // order fails the call, the objects before it recorded stored when the
    // flush went through.
    platform::AtomicWriteOptions deferred(platform::TempName::Anonymous);
    deferred.create_parents = true;
    deferred.batch = &platform::deferred_writes();
    const std::vector<base::Status> written =
        platform::parallel_map(unstored.size(), [&](std::size_t i) -> base::Status {
          const fs::path object = paths.file_object(unstored[i].second);
          // The set knows only what this process has recorded. An object found on disk needs no
          // write and is added to the set below.
          if (platform::path_exists(object)) return base::ok_status();
          return platform::write_file_atomic_from(
              object,
              [&](const base::ByteSink& sink) {
                return protocol::write_file_pack_to(*unstored[i].first, sink);
              },
              deferred);
        });
    // Runs before the write results are looked at, so a failed write does not keep the others from
    // being flushed.
    const base::Status flushed = platform::complete_deferred_writes();
    for (std::size_t i = 0; i < unstored.size(); ++i) {
      // If the second of three writes fails, the first is recorded and the third is not, though
      // its object is written. A later call finds that one by its path.
      NORLE_TRY(written[i]);
      if (flushed.ok()) repo.stored_files().insert(unstored[i].second);
    }
    NORLE_TRY(flushed);
    const std::string pack = NORLE_TRY(protocol::write_manifest_pack(id, manifest));
    NORLE_TRY(write_atomic(paths.manifest(id), pack));
    NORLE_TRY(write_cache_pack(repo, *state));
  }
  // This insert must precede the next line, which moves `state` and leaves it null.
  repo.state_cache().insert(state);
  repo.recent_states().insert(repo.dir(), RecentState{std::move(state), std::move(stored)});
  return id;
}

// The result follows the set's order, ascending and without duplicates. An empty set gives an
// empty list.
std::vector<Hash> missing_blobs(const Repo& repo, const std::set<Hash>& ids) {
  const FsStore objects(repo.objects_dir());
  std::vector<Hash> missing;
  for (const Hash& id : ids) {
    // has() never fails: a path it cannot reach holds no blob.
    if (!*objects.has(engine::ObjectKind::Blob, id)) missing.push_back(id);
  }
  return missing;
}

base::Result<Hash> store_changeset(const Repo& repo, const protocol::Changeset& changeset) {
  NORLE_TRY(engine::put_changeset(FsStore(repo.objects_dir()), changeset));
  return changeset.id;
}

base::Result<protocol::Changeset> load_changeset(const Repo& repo, const Hash& id) {
  std::optional<protocol::Changeset> changeset =
      NORLE_TRY(engine::get_changeset(FsStore(repo.objects_dir()), id));
  // An absent changeset is no error to get_changeset, which returns an empty optional. Here it
  // becomes one, while failures to read have already been passed on above.
  if (!changeset)
    return base::Error("changeset " + protocol::short_hash(id) + " is missing from .norle/objects");
  return std::move(*changeset);
}

}  // namespace norle::store
