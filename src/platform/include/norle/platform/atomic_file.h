// Replacing a file's content all at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "norle/base/bytes.h"
#include "norle/base/error.h"

namespace norle::platform {

// How the temporary file is named: "<name>.tmp-<pid>-<uuid>" after the
// target, ".tmp-<pid>-<uuid>" without its name, or hidden
// ".<name>.tmp-<pid>-<uuid>", the name cut short where the whole would pass
// the file-name limit of 255 bytes.
enum class TempName { AfterTarget, Anonymous, Hidden };

// The permission bits of the new file: 0644 less the umask, or exactly
// those of the file it replaces (0666 less the umask when there is none).
enum class NewFileMode { Standard, LikeReplaced };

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

// Replaces `target` with a file holding exactly `bytes`, so that a reader
// (or a crash) sees either the old content or the new, never a mix.
//
// The bytes go to a new temporary file beside the target, or in the
// options' temp_folder (mode as the options say), are flushed to disk, and
// the temporary is renamed over `target`; then the target's folder is
// flushed, and the parent of each folder the write made (every flush
// unless the options turn them off). On failure the temporary is removed
// and `target` keeps its old content (unless only a final folder flush
// failed). Errors, each with the OsError payload where a system call
// failed (under an AtomicWriteError naming the step for the last three,
// but for a new folder's parent):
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
// flushed to disk, renamed over `target`, and the folder flushed. On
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
