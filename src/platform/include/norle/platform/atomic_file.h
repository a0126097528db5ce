// Replacing a file's content all at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/bytes.h"
#include "norle/base/error.h"
#include "norle/platform/files.h"

namespace norle::platform {

// How the temporary file is named: "<name>.tmp-<pid>-<uuid>" after the
// target, ".tmp-<pid>-<uuid>" without its name, or hidden
// ".<name>.tmp-<pid>-<uuid>", the name cut short where the whole would pass
// the file-name limit of 255 bytes.
enum class TempName { AfterTarget, Anonymous, Hidden };

// The permission bits of the new file: 0644 less the umask, or exactly
// those of the file it replaces (0666 less the umask when there is none).
enum class NewFileMode { Standard, LikeReplaced };

class FlushBatch;

struct AtomicWriteOptions {
  TempName temp_name = TempName::AfterTarget;
  NewFileMode mode = NewFileMode::Standard;
  // Creates the target's missing parent folders first; with `flush`, each
  // new folder is flushed into its parent after the target's folder.
  bool create_parents = false;
  // The folder, existing, that the temporary is made in; empty: the
  // target's own. It must lie on the target's file system, for the rename
  // cannot leave it.
  std::filesystem::path temp_folder;
  // Flushes the new file before the rename and its folder after. Off only
  // for a cache whose reader checks what it reads and rebuilds it when a
  // crash left it torn or missing: a crash may then leave either.
  bool flush = true;
  // With `flush`, leaves the flush and the rename to the batch: the
  // temporary is written and closed, the target left as it is until the
  // batch completes (see FlushBatch).
  FlushBatch* batch = nullptr;

  AtomicWriteOptions() = default;
  AtomicWriteOptions(TempName name) : temp_name(name) {}  // NOLINT: plain name choice
};

// The step of write_file_atomic that failed.
enum class AtomicWriteStep { WriteTemporary, Rename, SyncFolder };

// The payload of write_file_atomic's failed steps; its cause is the
// system call's OsError.
class AtomicWriteError final : public base::ErrorPayload {
 public:
  AtomicWriteError(AtomicWriteStep step, int err) : step_(step), os_(err) {}
  AtomicWriteStep step() const { return step_; }
  std::string message() const override { return os_.message(); }
  const base::ErrorPayload* cause() const override { return &os_; }

 private:
  AtomicWriteStep step_;
  base::OsError os_;
};

// Atomic writes that go in together: each write given the batch leaves its
// temporary, written but not flushed, and complete() then flushes every
// temporary at once, renames each over its target in the order written,
// and flushes each folder once, the parents of the folders the writes made
// among them. Flushing many files so costs a fraction of flushing each
// before its rename and its folder after. A target keeps its old content
// (or stays missing) until its write completes, and a crash leaves it old
// or new, never torn. Safe for concurrent use.
class FlushBatch {
 public:
  FlushBatch() = default;
  // Removes the temporaries of the writes not completed.
  ~FlushBatch();
  FlushBatch(const FlushBatch&) = delete;
  FlushBatch& operator=(const FlushBatch&) = delete;

  // The temporary of the write of `target` waiting in the batch, if any:
  // it holds the target's new content in whole. It is gone once the write
  // completes (see complete()).
  std::optional<std::filesystem::path> temporary_of(const std::filesystem::path& target) const;
  // Whether a write waits in the batch for a target below `folder`.
  bool holds_below(const std::filesystem::path& folder) const;
  // Folders made for the batch's writes, as Files::create_folders gives
  // them: each is flushed into its parent when the batch completes.
  void add_new_folders(const std::vector<std::filesystem::path>& made);
  // Gives up the write of `target` waiting in the batch, if any: its
  // temporary is removed, the target left as it is. Not while complete()
  // runs.
  void cancel(const std::filesystem::path& target);

  // Puts every write waiting in place, as above; a write added meanwhile
  // may wait for the next call. A temporary that cannot be flushed or
  // renamed is removed, its target left as it was, and the others go on;
  // the first failure is returned, after every write was tried:
  //   "writing <target>: <error>"              a temporary's flush
  //   "syncing the file system of <folder>: <error>"  the flush of all
  //   "saving <target>: <error>"               a rename
  //   "syncing <folder>: <error>"              a folder's flush
  // each under an AtomicWriteError of its step (WriteTemporary, Rename,
  // SyncFolder) with the OsError.
  base::Status complete();

  // Forgets every waiting write, its temporary left where it is: what a
  // process that dies does (see FaultyFiles::crash).
  void abandon();

 private:
  friend base::Status write_file_atomic_from(
      const std::filesystem::path& target,
      const std::function<base::Status(const base::ByteSink&)>& fill, AtomicWriteOptions options);

  struct Write {
    std::filesystem::path temporary;
    std::filesystem::path target;
    std::uint64_t device = 0;  // the temporary's file system
    std::uint64_t number = 0;  // in the order written
  };
  // A folder on a file system written on, opened before the first write
  // there, so that its flush reports every write-back failure since; kept
  // while writes there are under way or waiting.
  struct FileSystem {
    std::filesystem::path folder;
    std::unique_ptr<File> handle;
    int writing = 0;  // writes under way, between watch() and add() or drop()
  };

  // Before a write on the file system `device`, of `folder`.
  base::Status watch(std::uint64_t device, const std::filesystem::path& folder);
  // After it: takes its written temporary (one waiting for the same target
  // is removed), or, when it failed, drops it.
  void add(Write write, const std::vector<std::filesystem::path>& made);
  void drop(std::uint64_t device);

  mutable std::mutex mutex_;
  // By target; a write stays here until its rename is done.
  std::map<std::string, Write> waiting_;
  std::uint64_t written_ = 0;
  std::vector<std::filesystem::path> made_;
  std::map<std::uint64_t, FileSystem> file_systems_;
  std::mutex completing_;  // one complete() at a time
};

// The process's deferred writes: the writes an object store leaves to flush
// together. Every write_file_atomic that flushes (a batch's own complete()
// too) and rename_file_atomic completes them first, so no file that names
// one of them is ever kept by a crash without it.
FlushBatch& deferred_writes();
// deferred_writes().complete().
base::Status complete_deferred_writes();

// Replaces `target` with a file holding exactly `bytes`, so that a reader
// (or a crash) sees either the old content or the new, never a mix.
//
// The bytes go to a new temporary file beside the target, or in the
// options' temp_folder (mode as the options say), are flushed to disk, and
// the temporary is renamed over `target`; then the target's folder is
// flushed, and the parent of each folder the write made (every flush
// unless the options turn them off, or leave them to a batch). A write
// that flushes completes the process's deferred writes first. On failure
// the temporary is removed and `target` keeps its old content (unless only
// a final folder flush failed). Errors, each with the OsError payload
// where a system call failed (under an AtomicWriteError naming the step
// for the last three, but for a new folder's parent):
//   "<target> has no parent directory"  the target names no file
//   "creating <parent>: <error>"        a parent folder cannot be made
//   "writing <temporary>: <error>"      creating, writing or flushing it
//   "saving <target>: <error>"          the rename
//   "syncing <folder>: <error>"         a folder flush after the rename
base::Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               AtomicWriteOptions options = {});

// write_file_atomic of the content `fill` hands, in pieces, to the sink it
// is given, for content never held whole. A failed write stops the file as
// write_file_atomic's do; a failure of `fill` itself is returned as it is,
// the temporary sibling removed.
base::Status write_file_atomic_from(const std::filesystem::path& target,
                                    const std::function<base::Status(const base::ByteSink&)>& fill,
                                    AtomicWriteOptions options = {});

// Puts the file `filled`, which the caller wrote on the file system of
// `target`, in place of `target` as write_file_atomic puts its temporary:
// the deferred writes completed, `filled` flushed to disk, renamed over
// `target`, and the folder flushed. On
// failure `filled` stays where it was (unless only the folder flush
// failed). Errors as write_file_atomic's, under the same steps: "writing
// <filled>: <error>" when it cannot be opened or flushed, "saving
// <target>: <error>", "syncing <folder>: <error>".
base::Status rename_file_atomic(const std::filesystem::path& filled,
                                const std::filesystem::path& target);

// The process id in the name of a temporary file of write_file_atomic,
// "<name>.tmp-<pid>-<uuid>" or ".tmp-<pid>-<uuid>" (pid in decimal, uuid in
// its hyphenated lower-case form; the hidden form is one of the first kind);
// none for any other file name.
std::optional<std::uint32_t> temporary_file_writer(std::string_view file_name);

}  // namespace norle::platform
