/*
 * Examines a repository's folder on disk and gathers what is wrong as text, repairing nothing. One
 * StoreChecker serves one run: it walks the folder, sends each file to the check its path calls
 * for, then follows the operation log's hash chain. File objects, manifests and cache packs are
 * decoded and their hashes computed anew, to be compared with the id their path spells. Counts and
 * faults collect in a single StoreCheck, and a fault in one file does not stop the walk.
 */
#include "norle/store/store_check.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "norle/base/ascii.h"
#include "norle/engine/object_store.h"
#include "norle/json/json.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/platform/process.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/wire/pack.h"
#include "norle/store/dir_listing.h"
#include "norle/store/fs_store.h"
#include "norle/store/oplog.h"
#include "norle/store/record_file.h"
#include "norle/store/state_objects.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::short_hash;

// The id written as `hex`, 64 lower-case hex digits as the store names
// objects; none for any other text.
std::optional<Hash> named_id(std::string_view hex) {
  const bool lower_hex = std::all_of(hex.begin(), hex.end(), base::is_lower_hex_digit);
  // The length check also refuses empty text, for which all_of is true. Upper-case digits are
  // refused too, so an id has just one accepted spelling.
  if (hex.size() != 2 * Hash::kSize || !lower_hex) return std::nullopt;
  base::Result<Hash> id = Hash::from_hex(hex);
  return id.ok() ? std::optional<Hash>(*id) : std::nullopt;
}

// Keeps a reference to the repository, which must outlive the checker.
class StoreChecker {
 public:
  explicit StoreChecker(const Repo& repo)
      : repo_(repo), objects_(repo.objects_dir()), files_(repo.objects_dir() / "files") {}

  // Callable only on an expiring checker, since it moves the result out. The walk goes first, so
  // faults of the operation log end the list.
  StoreCheck run() && {
    walk(repo_.dir());
    follow_oplog();
    return std::move(check_);
  }

 private:
  void fault(const std::string& where, std::string_view what) {
    check_.problems.push_back(where + ": " + std::string(what));
  }

  std::string relative(const fs::path& path) const {
    // Works on the text of the paths alone. The walk builds each path from repo_.dir(), so the
    // result stays below it, with forward slashes.
    return path.lexically_relative(repo_.dir()).generic_string();
  }

  // Depth first, each folder's entries by name, so faults come in path
  // order.
  void walk(const fs::path& folder) {
    base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(folder);
    // A folder that cannot be listed counts as one fault, and the walk goes on with its siblings.
    if (!listed.ok()) {
      const int err = platform::error_code_of(listed.error());
      return fault(relative(folder),
                   "cannot be listed: " + std::error_code(err, std::generic_category()).message());
    }
    std::sort(listed->begin(), listed->end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const platform::FolderEntry& entry : *listed) {
      const DirEntry found{folder / entry.name, entry.kind};
      if (entry.kind == platform::FileKind::Folder) {
        walk(found.path);
      } else {
        look_at(found);
      }
    }
  }

  void look_at(const DirEntry& entry) {
    const std::string rel = relative(entry.path);
    // Asked before the path is sorted, so a temporary file below objects is not reported as a
    // misnamed object. One whose writer is this process or still alive may be in use and is no
    // fault.
    if (const auto writer = platform::temporary_file_writer(entry.name())) {
      if (*writer != platform::current_pid() && !platform::process_alive(*writer))
        fault(rel, "a temporary file of process " + std::to_string(*writer) + ", which is gone");
      return;
    }
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(rel)) parts.push_back(part.string());
    // A plain file named "objects" also comes here and is reported for its depth. Files outside
    // objects and cache/packs are passed over.
    if (parts.front() == "objects") {
      object(entry, rel, parts);
    } else if (parts.size() == 3 && parts[0] == "cache" && parts[1] == "packs" &&
               is_pack_file(entry)) {
      cache_pack(entry.path, rel);
    }
  }

  // objects/<kind>/<2>/<62><extension>
  void object(const DirEntry& entry, const std::string& rel,
              const std::vector<std::string>& parts) {
    if (!platform::is_regular_file(entry.path)) return fault(rel, "not a regular file");
    if (parts.size() == 4 && parts[2].size() == 2) {
      const std::string_view kind = parts[1];
      const std::string_view name = parts[3];
      // Splits at the first dot, so a name ending in ".bin.old" has the extension ".bin.old",
      // which fits no kind.
      const std::size_t dot = name.find('.');
      const std::string_view extension = dot == name.npos ? "" : name.substr(dot);
      // Undoes the split of packed_object_path: folder "01" and the 62 digits of the name make the
      // 64-digit id again.
      if (const std::optional<Hash> id = named_id(parts[2] + std::string(name.substr(0, dot)))) {
        if (kind == "blobs" && extension.empty()) return blob(rel, *id);
        if (kind == "changesets" && extension.empty()) return changeset(rel, *id);
        if (kind == "files" && (extension == ".bin" || extension == ".json"))
          return file_object(entry.path, rel, *id, extension == ".json");
        if (kind == "states" && (extension == ".bin" || extension == ".json"))
          return manifest(entry.path, rel, *id, extension == ".json");
      }
    }
    // Reached by a wrong depth, an unknown kind, a name that is no id, or an extension the kind
    // does not have.
    fault(rel, "not an object of this store");
  }

  void blob(const std::string& rel, const Hash& id) {
    // Counted before reading, so the totals include objects that turn out faulty.
    ++check_.blobs;
    const auto bytes = engine::get_blob(objects_, id);
    if (!bytes.ok()) fault(rel, bytes.error().to_string());
  }

  void changeset(const std::string& rel, const Hash& id) {
    ++check_.changesets;
    const auto changeset = engine::get_changeset(objects_, id);
    // An empty optional, as when the file goes away during the walk, is not reported.
    if (!changeset.ok()) fault(rel, changeset.error().to_string());
  }

  // The file's bytes; none when it went away meanwhile or does not read
  // (a fault).
  std::optional<std::string> bytes_of(const fs::path& path, const std::string& rel) {
    base::Result<std::optional<std::string>> bytes = read_file_if_exists(path);
    if (!bytes.ok()) {
      fault(rel, bytes.error().to_string());
      return std::nullopt;
    }
    return std::move(*bytes);
  }

  // A file object: a pack, or JSON in the layout before format 2.
  void file_object(const fs::path& path, const std::string& rel, const Hash& id, bool legacy) {
    ++check_.file_objects;
    const std::optional<std::string> bytes = bytes_of(path, rel);
    if (!bytes) return;
    // Both layouts decode to the same type, so the checks after this need not tell them apart.
    const base::Result<protocol::FileState> file =
        legacy ? json::from_bytes<protocol::FileState>(*bytes) : protocol::read_file_pack(*bytes);
    if (!file.ok()) return fault(rel, file.error().to_string());
    if (const Hash hash = file->hash(); hash != id)
      fault(rel, "its file state hashes to " + short_hash(hash));
  }

  // Either layout will do. Only presence is asked here, as the contents are checked when the walk
  // reaches the object itself.
  bool has_file_object(const Hash& id) const {
    return platform::path_exists(packed_object_path(files_, id, "bin")) ||
           platform::path_exists(packed_object_path(files_, id, "json"));
  }

  // A manifest pack names its state and is checked by its files' sum too;
  // a legacy JSON manifest by the sum alone, as the store loads it.
  void manifest(const fs::path& path, const std::string& rel, const Hash& id, bool legacy) {
    ++check_.manifests;
    const std::optional<std::string> bytes = bytes_of(path, rel);
    if (!bytes) return;
    const base::Result<protocol::StateManifest> manifest =
        legacy ? json::from_bytes<protocol::StateManifest>(*bytes)
               : protocol::read_manifest_pack(*bytes);
    if (!manifest.ok()) return fault(rel, manifest.error().to_string());
    // Does not return, so a manifest with both a wrong id and a wrong sum yields two faults.
    if (!legacy && manifest->id != id)
      fault(rel, "the manifest is of state " + short_hash(manifest->id));
    if (const Hash sum = protocol::StateManifest::compute_id(manifest->files); sum != id)
      fault(rel, "its files add up to state " + short_hash(sum));
    // Reported per key, so a missing object named under two keys gives two faults.
    for (const auto& [key, file_id] : manifest->files) {
      if (!has_file_object(file_id))
        fault(rel,
              "names the file object " + short_hash(file_id) + " (" + key + "), which is missing");
    }
  }

  void cache_pack(const fs::path& path, const std::string& rel) {
    // stem() drops the last extension, leaving the 64 digits of "<id>.pack".
    const std::optional<Hash> id = named_id(path.stem().native());
    if (!id) return fault(rel, "not named by a state id");
    // Comes after the name check, so a misnamed pack is reported but not counted.
    ++check_.cache_packs;
    const std::optional<std::string> bytes = bytes_of(path, rel);
    if (!bytes) return;
    const base::Result<protocol::WorkstreamState> state = protocol::read_state_pack(*bytes);
    if (!state.ok()) return fault(rel, state.error().to_string());
    if (state->id != *id) return fault(rel, "the pack holds state " + short_hash(state->id));
    // The id inside the pack is only a claim, so it is also computed from the files the pack
    // holds.
    if (const Hash sum = protocol::WorkstreamState::compute_id(state->files); sum != *id)
      fault(rel, "its files add up to state " + short_hash(sum));
  }

  void follow_oplog() {
    const base::Result<std::vector<OpLogEntry>> log = read_oplog(repo_);
    if (!log.ok()) return fault("oplog.jsonl", log.error().to_string());
    // Set before the chain is checked, so a log with a broken chain still reports its full length.
    check_.oplog_entries = log->size();
    // The index starts at 0 and the message at 1: a break at index 0 is reported as entry 1.
    if (const std::optional<std::size_t> broken_at = first_broken_link(*log))
      fault("oplog.jsonl", "the hash chain breaks at entry " + std::to_string(*broken_at + 1));
  }

  const Repo& repo_;
  const FsStore objects_;
  const fs::path files_;
  StoreCheck check_;
};

}  // namespace

StoreCheck check_store(const Repo& repo) { return StoreChecker(repo).run(); }

}  // namespace norle::store
