/*
 * Checks a whole store and gathers counts and faults in one StoreCheck. walk() goes through the
 * store's folder and look_at() chooses a check by each file's relative path. Stored states and
 * file objects are hashed again and compared with the id in their file name, while drafts,
 * sessions and pending renders are checked for the states and objects they name. The operation
 * log's hash chain is followed last. A fault does not end the run: it is noted and the next file
 * is looked at.
 */
#include "norle/store/layout/store_check.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>

#include "norle/base/ascii.h"
#include "norle/engine/object_store.h"
#include "norle/json/json.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/platform/process.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/wire/pack.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/local/oplog.h"
#include "norle/store/objects/dir_listing.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/state_objects.h"
#include "norle/store/objects/state_paths.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;
using protocol::short_hash;

// The id written as `hex`, 64 lower-case hex digits as the store names
// objects; none for any other text.
std::optional<Hash> named_id(std::string_view hex) {
  // An empty text passes this test, as all_of holds for no characters; the length test below is
  // what refuses it.
  const bool lower_hex = std::all_of(hex.begin(), hex.end(), base::is_lower_hex_digit);
  if (hex.size() != 2 * Hash::kSize || !lower_hex) return std::nullopt;
  base::Result<Hash> id = Hash::from_hex(hex);
  return id.ok() ? std::optional<Hash>(*id) : std::nullopt;
}

// Good for one run: the checks add to check_ as they go, and run() hands it over at the end. The
// repository is held by reference and must outlive the checker.
class StoreChecker {
 public:
  explicit StoreChecker(const Repo& repo)
      : repo_(repo), objects_(repo.objects_dir()), files_(repo.objects_dir() / "files") {}

  // Callable only on an expiring object, because it moves the result out of the checker. Faults of
  // the log's chain come after those found by the walk.
  StoreCheck run() && {
    walk(repo_.dir());
    follow_oplog();
    return std::move(check_);
  }

 private:
  void fault(const std::string& where, std::string_view what) {
    check_.problems.push_back(where + ": " + std::string(what));
  }

  // Works on the text of the paths alone, so it also serves for a file that has gone away
  // meanwhile. The store's own folder comes out as ".".
  std::string relative(const fs::path& path) const {
    return path.lexically_relative(repo_.dir()).generic_string();
  }

  // Depth first, each folder's entries by name, so faults come in path
  // order.
  void walk(const fs::path& folder) {
    base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(folder);
    if (!listed.ok()) {
      const int err = platform::error_code_of(listed.error());
      return fault(relative(folder),
                   "cannot be listed: " + std::error_code(err, std::generic_category()).message());
    }
    std::sort(listed->begin(), listed->end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const platform::FolderEntry& entry : *listed) {
      const DirEntry found{folder / entry.name, entry.kind};
      // Only what the listing calls a folder is entered; any other kind goes to look_at(), and
      // object() there refuses what is not a regular file.
      if (entry.kind == platform::FileKind::Folder) {
        walk(found.path);
      } else {
        look_at(found);
      }
    }
  }

  // Chooses the check by the first folder, the depth and the extension: "sessions/tester.json" has
  // two parts and goes to session(). A file that fits no pattern is passed over silently, except
  // below objects/, where object() makes it a fault.
  void look_at(const DirEntry& entry) {
    const std::string rel = relative(entry.path);
    // Asked before the path is looked at, or a file still being written below objects/ would be
    // reported as not an object. While its writer is this process or another live one, the write
    // may yet finish, so only a file left by a dead process is a fault.
    if (const auto writer = platform::temporary_file_writer(entry.name())) {
      if (*writer != platform::current_pid() && !platform::process_alive(*writer))
        fault(rel, "a temporary file of process " + std::to_string(*writer) + ", which is gone");
      return;
    }
    // The relative path holds at least the entry's own name, so parts.front() below exists.
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(rel)) parts.push_back(part.string());
    const bool json_file = entry.path.extension() == ".json";
    if (parts.front() == "objects") {
      object(entry, rel, parts);
    } else if (parts.size() == 3 && parts[0] == "cache" && parts[1] == "packs" &&
               is_pack_file(entry)) {
      cache_pack(entry.path, rel);
    } else if (parts.size() == 3 && parts[0] == "drafts" && json_file) {
      draft(entry.path, rel);
    } else if (parts.size() == 2 && parts[0] == "sessions" && json_file) {
      session(entry.path, rel);
    } else if (parts.size() == 2 && parts[0] == "pending-renders" && json_file) {
      pending_render(entry.path, rel);
    }
  }

  // objects/<kind>/<2>/<62><extension>
  void object(const DirEntry& entry, const std::string& rel,
              const std::vector<std::string>& parts) {
    // Turns the path back into an id and picks the check by kind and extension. For
    // objects/files/ab/<62 digits>.json the id is "ab" plus the 62 digits, and ".json" marks the
    // older form. What does not fit, be it depth, id, kind or extension, falls through to the
    // fault at the end.
    if (!platform::is_regular_file(entry.path)) return fault(rel, "not a regular file");
    if (parts.size() == 4 && parts[2].size() == 2) {
      const std::string_view kind = parts[1];
      const std::string_view name = parts[3];
      // The first dot counts, not the last: a name ending in ".bin.old" has that whole ending as
      // its extension and matches no kind.
      const std::size_t dot = name.find('.');
      const std::string_view extension = dot == name.npos ? "" : name.substr(dot);
      // Without a dot the position is npos, and substr(0, npos) gives the whole name.
      if (const std::optional<Hash> id = named_id(parts[2] + std::string(name.substr(0, dot)))) {
        if (kind == "blobs" && extension.empty()) return blob(rel, *id);
        if (kind == "changesets" && extension.empty()) return changeset(rel, *id);
        if (kind == "files" && (extension == ".bin" || extension == ".json"))
          return file_object(entry.path, rel, *id, extension == ".json");
        if (kind == "states" && (extension == ".bin" || extension == ".json"))
          return manifest(entry.path, rel, *id, extension == ".json");
      }
    }
    fault(rel, "not an object of this store");
  }

  void blob(const std::string& rel, const Hash& id) {
    // Counted before it is read, so a damaged blob is still in the total. Changesets, file objects
    // and manifests are counted the same way.
    ++check_.blobs;
    const auto bytes = engine::get_blob(objects_, id);
    if (!bytes.ok()) fault(rel, bytes.error().to_string());
  }

  void changeset(const std::string& rel, const Hash& id) {
    ++check_.changesets;
    const auto changeset = engine::get_changeset(objects_, id);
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
    const base::Result<protocol::FileState> file =
        legacy ? json::from_bytes<protocol::FileState>(*bytes) : protocol::read_file_pack(*bytes);
    if (!file.ok()) return fault(rel, file.error().to_string());
    // The hash is worked out from the parsed content, so a well-formed file stored under another
    // file's name is caught here.
    if (const Hash hash = file->hash(); hash != id)
      fault(rel, "its file state hashes to " + short_hash(hash));
  }

  // The manifests of a store's states name mostly the same file objects:
  // each one found is looked for once per check.
  bool has_file_object(const Hash& id) {
    // Only ids that were found are remembered. A missing one is looked for again by the next
    // manifest that names it, and each such manifest gets its own fault.
    if (present_file_objects_.contains(id)) return true;
    // Either form will do: a manifest names a file object by id alone, whichever layout the object
    // was stored in.
    const bool present = platform::path_exists(packed_object_path(files_, id, "bin")) ||
                         platform::path_exists(packed_object_path(files_, id, "json"));
    if (present) present_file_objects_.insert(id);
    return present;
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
    if (!legacy && manifest->id != id)
      fault(rel, "the manifest is of state " + short_hash(manifest->id));
    // Made from the listed files and independent of the id the pack states, so one manifest can be
    // given both faults.
    if (const Hash sum = protocol::StateManifest::compute_id(manifest->files); sum != id)
      fault(rel, "its files add up to state " + short_hash(sum));
    // Only the presence of the file objects is tested here; their content is checked when the walk
    // comes to them under objects/files.
    for (const auto& [key, file_id] : manifest->files) {
      if (!has_file_object(file_id))
        fault(rel,
              "names the file object " + short_hash(file_id) + " (" + key + "), which is missing");
    }
  }

  void cache_pack(const fs::path& path, const std::string& rel) {
    const std::optional<Hash> id = named_id(path.stem().native());
    if (!id) return fault(rel, "not named by a state id");
    // Counted only once the name proves to be an id, unlike the objects, which are counted before
    // anything about them is read.
    ++check_.cache_packs;
    const std::optional<std::string> bytes = bytes_of(path, rel);
    if (!bytes) return;
    const base::Result<protocol::WorkstreamState> state = protocol::read_state_pack(*bytes);
    if (!state.ok()) return fault(rel, state.error().to_string());
    // Returns at once: the files of another state would not add up to this id either, and one
    // mistake would be reported twice.
    if (state->id != *id) return fault(rel, "the pack holds state " + short_hash(state->id));
    if (const Hash sum = protocol::WorkstreamState::compute_id(state->files); sum != *id)
      fault(rel, "its files add up to state " + short_hash(sum));
  }

  // A record names an object the store must hold: `what` is its kind,
  // `role` what the record takes it for.
  void expect_present(const std::string& rel, bool present, std::string_view what, const Hash& id,
                      std::string_view role) {
    if (present) return;
    fault(rel, "names the " + std::string(what) + " " + short_hash(id) + " (" + std::string(role) +
                   "), which is missing");
  }
  // A state counts as stored when its manifest exists in either form. The manifest is not opened
  // here, as manifest() checks its content during the walk.
  void expect_state(const std::string& rel, const Hash& id, std::string_view role) {
    const ObjectPaths paths(repo_);
    const bool present = platform::path_exists(paths.manifest(id)) ||
                         platform::path_exists(paths.legacy_manifest(id));
    expect_present(rel, present, "state", id, role);
  }
  void expect_object(const std::string& rel, engine::ObjectKind kind, const Hash& id,
                     std::string_view role) {
    // A lookup that ends in an error counts as not present, so it is reported as missing too.
    const base::Result<bool> present = objects_.has(kind, id);
    expect_present(rel, present.ok() && *present,
                   kind == engine::ObjectKind::Blob ? "blob" : "changeset", id, role);
  }

  // The record in the file at `path`; none, a fault, when it does not read.
  template <typename T>
  std::optional<T> record_of(const fs::path& path, const std::string& rel) {
    // No value means that the file is gone or that bytes_of() has already noted the fault, so
    // nothing is added here.
    const std::optional<std::string> bytes = bytes_of(path, rel);
    if (!bytes) return std::nullopt;
    base::Result<T> record = json::from_bytes<T>(*bytes);
    if (!record.ok()) {
      fault(rel, record.error().to_string());
      return std::nullopt;
    }
    return std::move(record).value();
  }

  // A draft applies only while its head, the blobs it creates files from
  // and the changesets it reverts are stored.
  void draft(const fs::path& path, const std::string& rel) {
    const std::optional<protocol::Draft> draft = record_of<protocol::Draft>(path, rel);
    if (!draft) return;
    expect_state(rel, draft->base_head, "its base head");
    for (const protocol::Operation& op : draft->ops) {
      // Of the operations only a file creation with a blob id is followed. Its path serves as the
      // role, so the fault tells which file could not be created.
      const auto* created = std::get_if<protocol::Operation::FileCreate>(&op.v);
      if (created != nullptr && created->blob)
        expect_object(rel, engine::ObjectKind::Blob, *created->blob, created->path);
    }
    for (const Hash& reverted : draft->reverts)
      expect_object(rel, engine::ObjectKind::Changeset, reverted, "reverted");
  }

  void session(const fs::path& path, const std::string& rel) {
    const std::optional<ActiveSession> session = record_of<ActiveSession>(path, rel);
    if (!session) return;
    // Either field may be unset, which is no fault; only a state that is named must be there.
    if (session->rendered) expect_state(rel, *session->rendered, "rendered");
    if (session->rendered_head) expect_state(rel, *session->rendered_head, "rendered head");
  }

  // The state a pending render records may be stored only after the draft
  // it waits for, and that draft's copy kept after it: only the head is
  // stored for certain. A record that does not read counts as none.
  void pending_render(const fs::path& path, const std::string& rel) {
    // Parsed here and not through record_of(), which would make a fault of JSON that does not
    // read. A failure to read the file itself is still noted by bytes_of().
    const std::optional<std::string> bytes = bytes_of(path, rel);
    if (!bytes) return;
    const base::Result<PendingRender> pending = json::from_bytes<PendingRender>(*bytes);
    if (pending.ok()) expect_state(rel, pending->rendered_head, "rendered head");
  }

  void follow_oplog() {
    const base::Result<std::vector<OpLogEntry>> log = read_oplog(repo_);
    if (!log.ok()) return fault("oplog.jsonl", log.error().to_string());
    check_.oplog_entries = log->size();
    // The index counts from 0 and the message from 1: a break at index 0 is reported as entry 1.
    // Only the first break is given.
    if (const std::optional<std::size_t> broken_at = first_broken_link(*log))
      fault("oplog.jsonl", "the hash chain breaks at entry " + std::to_string(*broken_at + 1));
  }

  const Repo& repo_;
  const FsStore objects_;
  // The folder objects/files, from which has_file_object() builds both candidate paths.
  const fs::path files_;
  // The ids has_file_object() has found so far. It only grows, so an object removed during the
  // check may still count as present.
  std::unordered_set<Hash> present_file_objects_;
  StoreCheck check_;
};

}  // namespace

// The checker is a temporary, as run() requires, and the result is returned by value, so nothing
// refers to `repo` after the call.
StoreCheck check_store(const Repo& repo) { return StoreChecker(repo).run(); }

}  // namespace norle::store
