// Files over the system's for crash tests: a chosen write, flush or rename
// fails with a chosen errno, and crash() puts the disk back to what a crash
// at that moment could leave.
//
// The model of what lasts: a file's content as of its last flush (its
// content when first opened for writing counts as flushed); a new file, a
// rename onto a path and a removal only once the folder of the new path
// has been flushed; a folder create_folders made, with everything in it,
// only once its parent has been flushed; everything, once a file system is
// flushed (File::sync_file_system: all count as one file system). Other
// folder changes (a unique folder made, a folder removed) and reads are
// passed through untouched. Safe for concurrent use.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norle/platform/files.h"

namespace norle::test_support {

class FaultyFiles final : public platform::Files {
 public:
  // The steps a fault can be planned at: File::write and truncate,
  // File::sync, File::sync_file_system and sync_folder, rename, opening a
  // file to write (Append, CreateNew); Any counts all four kinds.
  enum class Step { Write, Sync, Rename, Open, Any };

  // Fails the `n`-th step of `kind` from now (1: the next one), once, with
  // `err`; the failed step changes nothing. Counting starts again here.
  void fail_at(Step kind, int n, int err);
  // Whether the planned fault has happened.
  bool fault_happened() const;
  // The steps of `kind` since the last fail_at.
  int steps(Step kind) const;

  // Undoes what a crash now could lose: every file written through these
  // files goes back to its last flushed content, then the new files and
  // folders, renames and removals whose folder was not flushed since are
  // undone, the latest first (a new folder goes with all it holds), and the
  // process's deferred writes are forgotten, as a process that died forgot
  // them. Afterwards everything on the disk counts as flushed.
  void crash();

  base::Result<std::unique_ptr<platform::File>> open(const std::filesystem::path& path,
                                                     platform::OpenFor how,
                                                     std::uint32_t mode) override;
  base::Result<platform::FileInfo> info(const std::filesystem::path& path,
                                        platform::Links links) override;
  base::Result<std::vector<platform::FolderEntry>> list(
      const std::filesystem::path& folder) override;
  base::Result<std::filesystem::path> canonical(const std::filesystem::path& path) override;
  base::Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  base::Result<bool> remove(const std::filesystem::path& path) override;
  base::Status remove_folder(const std::filesystem::path& folder) override;
  base::Result<bool> remove_tree(const std::filesystem::path& path) override;
  base::Result<std::vector<std::filesystem::path>> create_folders(
      const std::filesystem::path& folder) override;
  base::Result<std::filesystem::path> create_unique_folder(const std::string& prefix) override;
  base::Status sync_folder(const std::filesystem::path& folder) override;

 private:
  class FaultyFile;

  // A change of a folder's entries not yet flushed.
  struct EntryChange {
    enum Kind { Create, CreateFolder, Rename, Remove } kind;
    // The new path (Create, CreateFolder, Rename) or the removed one.
    std::filesystem::path path;
    std::filesystem::path from;  // Rename: where the file was
    // Rename, Remove: the content that stood at `path`, if any.
    std::optional<std::string> replaced;
  };

  // The failure of a step of `kind` when it is the planned one; counts it.
  std::optional<base::Error> step(Step kind, std::string_view verb,
                                  const std::filesystem::path& path);
  // The lasting content of `path`, recorded from the disk when not known.
  std::optional<std::string>& lasting(const std::filesystem::path& path);
  void flushed(const std::filesystem::path& path);
  void flushed_all();

  mutable std::mutex mutex_;
  Step planned_kind_ = Step::Any;
  int planned_at_ = 0;  // 0: none planned
  int planned_errno_ = 0;
  bool happened_ = false;
  std::map<Step, int> counts_;
  // By path: the content a crash would leave, none for no file.
  std::map<std::filesystem::path, std::optional<std::string>> lasting_;
  std::vector<EntryChange> unflushed_;
};

}  // namespace norle::test_support
