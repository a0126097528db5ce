// The object store over a directory: one file per object at
// <root>/<kind folder>/<first 2 hex digits of the key>/<other 62 digits>.
//
// No index or lock: an object is present exactly when a regular file stands
// at its path (the process remembers only which blobs it found sound, see
// put). Objects are written to a temporary file
// ".tmp-<pid>-<uuid>" in their own folder, flushed to disk (alone, or with
// others in an ObjectBatch) and renamed into place, so a reader (or a crash) never finds a partial
// object under its name; FsStore::open, and a write into a folder this process has not written into
// before, clear away the temporaries of writers that died mid-write. A blob fetched in pieces is
// kept in a ".part" file beside its object until the store takes it in whole (adopt_blob). Several
// threads and processes may use one directory at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"

namespace norle::store {

// The path of the object of that kind and key below `root`.
std::filesystem::path object_path(const std::filesystem::path& root, engine::ObjectKind kind,
                                  const protocol::Hash& key);
// object_path for kind Blob.
std::filesystem::path blob_object_path(const std::filesystem::path& root,
                                       const protocol::Hash& key);

// Removes the temporary files ".tmp-<pid>-<uuid>" below the kind folders
// of `root` whose writing process is gone; those of live processes (this
// one included) and every other file stay. Folders that cannot be read are
// passed over. Returns how many files it removed.
std::size_t remove_abandoned_temporaries(const std::filesystem::path& root);

// Lets go of what the stores of this process know of blobs already read
// and found sound (see FsStore::put and stored_hash), for a process that
// goes idle.
void forget_verified_objects();

// While one lives, the objects this process's stores write are flushed
// together rather than each as it is written: a put leaves its object in a
// temporary, unflushed, in platform::deferred_writes(), and returns. They
// are put in place, flushed, with their folders, before any record the
// process writes next (every flushed atomic write completes the deferred
// writes first), by complete(), or when the last batch ends. Meanwhile the
// stores of this process find them where they wait; other processes do
// not see them yet.
class ObjectBatch {
 public:
  ObjectBatch();
  ~ObjectBatch();
  ObjectBatch(const ObjectBatch&) = delete;
  ObjectBatch& operator=(const ObjectBatch&) = delete;

  // Puts every waiting object in place; `Io` with the first failure, the
  // objects that failed left out.
  base::Status complete() const;
};

// Writes a record as write_atomic does, except that while an ObjectBatch
// is open it joins the batch: flushed with the objects, before the next
// record written or when the batch ends, not on its own now. Only for a
// record that must be in place before a later record, not before anything
// else the process does in between.
base::Status write_record_with_objects(const std::filesystem::path& path, std::string_view bytes);

class FsStore final : public engine::ObjectStore {
 public:
  // Touches nothing on disk; folders are made when their first object is
  // written.
  explicit FsStore(std::filesystem::path root) : root_(std::move(root)) {}
  // The store over `root` after remove_abandoned_temporaries: what a
  // process does once when it starts to use a store.
  static FsStore open(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // A regular file holding exactly `bytes` is left untouched; a regular file
  // holding anything else is not this object (the key names the bytes) and
  // is replaced. A blob this process found sound before, whose file's stat
  // (file, size, times) is as it was then, is not read again. Fails with
  // `Io` when something other than a regular file (a folder, say) stands at
  // the path, or when creating the folders, writing or renaming fails; a
  // failed write leaves no temporary file.
  base::Status put(engine::ObjectKind kind, const protocol::Hash& key,
                   std::string_view bytes) const override;
  // put() of what `fill` hands in pieces, each written to the temporary as
  // it comes and hashed: the temporary is renamed into place only when the
  // whole hashes (plain BLAKE3) to `key`, else removed (`Corrupt` {kind,
  // key}). An object held whole, as stored_hash finds it, is left as it is
  // and `fill` not called.
  base::Status put_from(
      engine::ObjectKind kind, const protocol::Hash& key,
      const std::function<base::Status(const base::ByteSink& sink)>& fill) const override;
  // The file a piece at a time; none and failures as get().
  base::Result<bool> read_pieces(
      engine::ObjectKind kind, const protocol::Hash& key,
      const std::function<void(std::string_view piece)>& take) const override;
  // Where a transfer of the blob `key` keeps its bytes until adopt_blob:
  // the object's path with the extension "part". No other call of the
  // store reads, removes or sweeps it.
  std::filesystem::path blob_part_path(const protocol::Hash& key) const;
  // Makes the regular file at `part` (on this store's file system; a
  // transfer's is blob_part_path) the blob `key` once its bytes hash to
  // `key`: put in place as put writes an object (platform::rename_file_atomic),
  // over whatever file stood there. The hash is the only read of the file:
  // the transfer that filled it, which may have resumed from an earlier
  // attempt's bytes, leaves the check to this call. Fails with `Corrupt`
  // {Blob, key}, the file removed, when the bytes do not hash to `key`; with
  // `Io` when the file is missing or not a regular file, or reading,
  // flushing or renaming fails (the file then stays).
  base::Status adopt_blob(const std::filesystem::path& part, const protocol::Hash& key) const;
  // None when nothing stands at the path (also when a folder on the way is
  // missing); `Io` when something else than a regular file does (a folder,
  // say, or a file in place of a folder on the way) and for any other
  // failure to read.
  base::Result<std::optional<std::string>> get(engine::ObjectKind kind,
                                               const protocol::Hash& key) const override;
  // True exactly when a regular file stands at the path (links followed);
  // never fails: an inaccessible path counts as absent.
  base::Result<bool> has(engine::ObjectKind kind, const protocol::Hash& key) const override;
  // Always 2: every blob is to be read and verified.
  std::uint8_t blob_known_present(const protocol::Hash& key) const override;
  // Reads the file a piece at a time; none and failures as get(). A blob
  // found sound before and untouched since, as put says, or waiting in the
  // batch, is not read.
  base::Result<std::optional<protocol::Hash>> stored_hash(engine::ObjectKind kind,
                                                          const protocol::Hash& key) const override;
  // stored_hash of each blob, each folder of blobs opened once for the call
  // and its blobs examined in it: a blob found sound before and untouched
  // since is neither looked up by its whole path nor read.
  std::vector<base::Result<std::optional<protocol::Hash>>> stored_blob_hashes(
      std::span<const protocol::Hash> keys) const override;

 private:
  std::filesystem::path root_;
};

}  // namespace norle::store
