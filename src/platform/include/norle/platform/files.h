// The one way the project touches files: a small interface, the system's
// implementation, and the process-wide current one, which a test can
// replace for a scope (with FaultyFiles, say).
//
// Every failure is file_error's: "<verb> <path>: <strerror> (os error <n>)"
// with the OsError payload, so a full disk stays recognisable upstream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"

namespace norle::platform {

// The error of a failed file call: "<verb> <path>: <strerror> (os error
// <n>)", its payload the OsError of `err`.
base::Error file_error(int err, std::string_view verb, const std::filesystem::path& path);
// As above with `payload`, whose cause is the OsError, in place of the bare
// OsError.
base::Error file_error(std::shared_ptr<const base::ErrorPayload> payload, std::string_view verb,
                       const std::filesystem::path& path);

// The errno of a file call's error (its OsError), 0 when it has none.
int error_code_of(const base::Error& error);

enum class FileKind : unsigned char { Regular, Folder, Link, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // the permission bits
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanos = 0;
  std::int64_t changed_seconds = 0;  // the last change of the inode
  std::int64_t changed_nanos = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::Other;  // the entry's own, links not followed
};

// A folder's entry with what examining it gave, links not followed.
struct ExaminedEntry {
  std::string name;
  FileInfo info;
};

enum class Links { Follow, NoFollow };

enum class OpenFor {
  // Reading; neither opening nor reading waits for the writer of a FIFO.
  Read,
  // As Read, failing with ELOOP when the path's last part is a link.
  ReadNoFollow,
  // Reading and appending, created when missing.
  Append,
  // Writing a new file, failing with EEXIST when one is there.
  CreateNew,
};

// An open file. Not safe for concurrent use; closed when destroyed.
class File {
 public:
  virtual ~File() = default;

  virtual base::Result<FileInfo> info() = 0;
  // Up to `size` bytes from `offset`, fewer only at the end of the file.
  virtual base::Result<std::string> read_at(std::uint64_t offset, std::size_t size) = 0;
  // The content from the current position to the end; `size_hint` bytes
  // are expected, a file that grew meanwhile is still read whole.
  virtual base::Result<std::string> read_rest(std::size_t size_hint) = 0;
  // Writes all of `bytes` (at the end, for a file open to append).
  virtual base::Status write(std::string_view bytes) = 0;
  // Flushes the content to the disk.
  virtual base::Status sync() = 0;
  // Begins writing the content back to the disk without waiting, so that
  // a flush later has less to wait for; nothing is promised or reported.
  virtual void start_write_back() {}
  // Flushes everything written on the file system the file lies on, other
  // files and folders included (syncfs). A failure to write any of it back
  // since this handle was opened is reported (from Linux 5.8 on; earlier
  // kernels report none).
  virtual base::Status sync_file_system() = 0;
  virtual base::Status truncate(std::uint64_t size) = 0;
  virtual base::Status set_mode(std::uint32_t mode) = 0;
  // Closes the file, reporting what the system reports.
  virtual base::Status close() = 0;
  // Takes the exclusive lock of the whole file without waiting (flock):
  // false when another handle holds it. The lock belongs to this handle, so
  // a second handle of the file conflicts with it even in this thread, and
  // it goes when the handle is closed or its process ends.
  virtual base::Result<bool> try_lock() = 0;
  // Gives the lock up; a failure is ignored (closing gives it up anyway).
  virtual void unlock() = 0;
};

// A folder held open, its entries examined by name through it: the
// folder's own path is not walked again. Not safe for concurrent use;
// closed when destroyed.
class OpenFolder {
 public:
  virtual ~OpenFolder() = default;

  // What Files::info gives for the folder's entry `name`.
  virtual base::Result<FileInfo> info(const std::string& name, Links links = Links::Follow) = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // `mode` is the permission bits of a new file, less the umask.
  virtual base::Result<std::unique_ptr<File>> open(const std::filesystem::path& path, OpenFor how,
                                                   std::uint32_t mode = 0644) = 0;
  virtual base::Result<FileInfo> info(const std::filesystem::path& path,
                                      Links links = Links::Follow) = 0;
  // The entries of a folder ("." and ".." left out), in the system's order.
  virtual base::Result<std::vector<FolderEntry>> list(const std::filesystem::path& folder) = 0;
  // As list, each entry examined (links not followed), but for a folder,
  // whose info holds its kind alone; an entry that cannot be examined, gone
  // since it was listed say, is left out. By default list, then info of
  // each entry.
  virtual base::Result<std::vector<ExaminedEntry>> list_examined(
      const std::filesystem::path& folder);
  // The folder held open for examining its entries; fails when no folder
  // stands there. By default each entry is examined by info of its path.
  virtual base::Result<std::unique_ptr<OpenFolder>> open_folder(
      const std::filesystem::path& folder);
  // The path with every link resolved, absolute; every part must exist.
  virtual base::Result<std::filesystem::path> canonical(const std::filesystem::path& path) = 0;

  virtual base::Status rename(const std::filesystem::path& from,
                              const std::filesystem::path& to) = 0;
  // Removes a file, or a link itself; false when nothing was there.
  virtual base::Result<bool> remove(const std::filesystem::path& path) = 0;
  // Removes an empty folder.
  virtual base::Status remove_folder(const std::filesystem::path& folder) = 0;
  // Removes a file or a folder with all it holds; false when nothing was there.
  virtual base::Result<bool> remove_tree(const std::filesystem::path& path) = 0;
  // Makes the folder and its missing parents; one already there is fine.
  // The folders that were missing (one another writer made meanwhile
  // included), the top-most first: none lasts a crash until its parent is
  // flushed (sync_new_folders).
  virtual base::Result<std::vector<std::filesystem::path>> create_folders(
      const std::filesystem::path& folder) = 0;
  // A new folder "<prefix>XXXXXX" with a unique ending.
  virtual base::Result<std::filesystem::path> create_unique_folder(const std::string& prefix) = 0;
  // Flushes the folder's entries (a rename or a new file in it) to the disk.
  virtual base::Status sync_folder(const std::filesystem::path& folder) = 0;
};

// The system's files.
Files& system_files();

// The current implementation: the system's unless a FilesOverride is alive.
Files& files();

// Makes `replacement` the current implementation while it lives (for tests;
// not nested across threads).
class FilesOverride {
 public:
  explicit FilesOverride(Files& replacement);
  ~FilesOverride();
  FilesOverride(const FilesOverride&) = delete;
  FilesOverride& operator=(const FilesOverride&) = delete;

 private:
  Files* previous_;
};

// Flushes each folder of `made`, as create_folders gives them, into its
// parent, the top-most first, so that a crash keeps them and what they hold.
// Fails as sync_folder does, naming the parent.
base::Status sync_new_folders(const std::vector<std::filesystem::path>& made);

// Shorthands over files(), following links; false also when the path
// cannot be examined.
bool path_exists(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);
bool is_regular_file(const std::filesystem::path& path);

}  // namespace norle::platform
