/*
 * Carries out file operations with Linux system calls and keeps the switch that puts a replacement
 * in their place. files() gives the current replacement or else the one SystemFiles object, and
 * the helpers at the end go through it. Failures carry an errno with a verb and a path as context,
 * and error_code_of reads the errno back. Files has default forms of list_examined and open_folder
 * built on its other methods; SystemFiles overrides both to work through a folder's descriptor.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "norle/platform/files.h"
#include "norle/platform/read_file.h"
#include "norle/platform/unique_fd.h"
#include "norle/platform/write_all.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;

// A link is seen only when the mode was read without following it. Sockets, devices and FIFOs
// become Other.
FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.kind = kind_of_mode(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Keeps the permission, set-id and sticky bits and drops the file type, which `kind` holds.
  info.mode = st.st_mode & 07777;
  info.modified_seconds = st.st_mtim.tv_sec;
  info.modified_nanos = st.st_mtim.tv_nsec;
  info.changed_seconds = st.st_ctim.tv_sec;
  info.changed_nanos = st.st_ctim.tv_nsec;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

// Examines the entry `name` of the open folder `folder_fd` into `out`; the
// errno of a failure, else 0.
int info_at(int folder_fd, const char* name, Links links, FileInfo& out) {
  struct stat st;
  if (::fstatat(folder_fd, name, &st, links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  out = info_of(st);
  return 0;
}

// Owns the descriptor of an open file. The operations go through the descriptor, so they reach the
// same file after a rename; the path only names it in errors.
class SystemFile final : public File {
 public:
  SystemFile(UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  base::Result<FileInfo> info() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return file_error(errno, "reading", path_);
    return info_of(st);
  }

  // Leaves the file position alone. pread may give less than asked, so it is repeated until `size`
  // bytes or the end: 100 bytes asked at offset 50 of a 120-byte file give 70.
  base::Result<std::string> read_at(std::uint64_t offset, std::size_t size) override {
    std::string out(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n =
          ::pread(fd_.get(), out.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return file_error(errno, "reading", path_);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
  }

  // Reads from the current file position to the end. A wrong hint changes the cost, not the
  // result.
  base::Result<std::string> read_rest(std::size_t size_hint) override {
    std::string bytes(size_hint, '\0');
    NORLE_TRY(read_to_end(fd_.get(), bytes, path_));
    return bytes;
  }

  base::Status write(std::string_view bytes) override {
    base::Status written = write_all(fd_.get(), bytes);
    // Only the errno of write_all's error is kept, in a new error that names the path.
    if (!written.ok()) return file_error(error_code_of(written.error()), "writing", path_);
    return written;
  }

  base::Status sync() override {
    while (::fsync(fd_.get()) != 0) {
      if (errno != EINTR) return file_error(errno, "writing", path_);
    }
    return base::ok_status();
  }

  // Starts writing out changed pages without waiting for the disk; the second 0 means up to the
  // end of the file. It gives no promise that data is stored, which is what sync is for, and a
  // failure is ignored.
  void start_write_back() override {
    (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  // Flushes everything on the file system that holds this file, not this file alone.
  base::Status sync_file_system() override {
    while (::syncfs(fd_.get()) != 0) {
      if (errno != EINTR) return file_error(errno, "syncing the file system of", path_);
    }
    return base::ok_status();
  }

  base::Status truncate(std::uint64_t size) override {
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
      return file_error(errno, "truncating", path_);
    }
    return base::ok_status();
  }

  base::Status set_mode(std::uint32_t mode) override {
    if (::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) {
      return file_error(errno, "writing", path_);
    }
    return base::ok_status();
  }

  // release() gives up the descriptor first, so the destructor does not close the same number
  // again when it may already belong to another file. Nothing else may be called on this object
  // afterwards.
  base::Status close() override {
    // Linux frees the descriptor even when close() reports EINTR.
    if (::close(fd_.release()) != 0 && errno != EINTR) return file_error(errno, "writing", path_);
    return base::ok_status();
  }

  // The lock belongs to this open of the file, so a second open of it conflicts even within one
  // process. False means that another holder has it; other failures are errors.
  base::Result<bool> try_lock() override {
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) return file_error(errno, "locking", path_);
    }
    return true;
  }

  void unlock() override { (void)::flock(fd_.get(), LOCK_UN); }

 private:
  UniqueFd fd_;
  fs::path path_;
};

// Looks names up relative to the descriptor, so the entries are still found after the folder is
// renamed. The path serves error messages only.
class SystemFolder final : public OpenFolder {
 public:
  SystemFolder(UniqueFd fd, fs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  base::Result<FileInfo> info(const std::string& name, Links links) override {
    FileInfo info;
    if (const int err = info_at(fd_.get(), name.c_str(), links, info); err != 0) {
      return file_error(err, "examining", path_ / name);
    }
    return info;
  }

 private:
  UniqueFd fd_;
  fs::path path_;
};

int open_flags(OpenFor how) {
  switch (how) {
    case OpenFor::Read:
      // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
      return O_RDONLY | O_NONBLOCK;
    case OpenFor::ReadNoFollow:
      // O_NOFOLLOW refuses a link as the last part of the path only; links before it are still
      // followed.
      return O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
    case OpenFor::Append:
      return O_RDWR | O_APPEND | O_CREAT | O_NOCTTY;
    case OpenFor::CreateNew:
      // O_EXCL makes the open fail if the name exists in any form, even as a dangling link.
      return O_WRONLY | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

std::string_view open_verb(OpenFor how) {
  switch (how) {
    case OpenFor::Read:
    case OpenFor::ReadNoFollow:
      return "reading";
    case OpenFor::Append:
      return "opening";
    case OpenFor::CreateNew:
      return "creating";
  }
  return "opening";
}

// Calls `each` with the folder's handle and each of its entries but "."
// and "..", in the system's order. The entries are read straight into a
// buffer on the stack: no stream to allocate and set up per folder.
template <typename Each>
base::Status read_folder(const fs::path& folder, const Each& each) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return file_error(errno, "listing", folder);
  alignas(struct dirent64) char buffer[16384];
  for (;;) {
    const ssize_t got = ::getdents64(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return file_error(errno, "listing", folder);
    }
    if (got == 0) return base::ok_status();
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records differ in length, so each one tells where the next begins. This must come before
      // the `continue` below, or the loop would stay on "." forever.
      at += e->d_reclen;
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // The record lies in `buffer`, which the next getdents64 overwrites, so `each` must copy
      // what it wants to keep.
      each(fd.get(), *e);
    }
  }
}

class SystemFiles final : public Files {
 public:
  base::Result<std::unique_ptr<File>> open(const fs::path& path, OpenFor how,
                                           std::uint32_t mode) override {
    int fd;
    do {
      // `mode` counts only when the flags create the file, and the process's umask can clear bits
      // of it.
      fd = ::open(path.c_str(), open_flags(how) | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return file_error(errno, open_verb(how), path);
    return std::unique_ptr<File>(new SystemFile(UniqueFd(fd), path));
  }

  base::Result<FileInfo> info(const fs::path& path, Links links) override {
    struct stat st;
    const int done =
        links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (done != 0) return file_error(errno, "examining", path);
    return info_of(st);
  }

  base::Result<std::vector<FolderEntry>> list(const fs::path& folder) override {
    std::vector<FolderEntry> entries;
    NORLE_TRY(read_folder(folder, [&entries](int fd, const struct dirent64& e) {
      FolderEntry entry{std::string(e.d_name), FileKind::Other};
      switch (e.d_type) {
        case DT_REG:
          entry.kind = FileKind::Regular;
          break;
        case DT_DIR:
          entry.kind = FileKind::Folder;
          break;
        case DT_LNK:
          entry.kind = FileKind::Link;
          break;
        // Some file systems do not report the type in a listing, so the entry is examined. One
        // that cannot be, perhaps because it has just been removed, is left out and the listing
        // goes on.
        case DT_UNKNOWN: {
          struct stat st;
          if (::fstatat(fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
          entry.kind = kind_of_mode(st.st_mode);
          break;
        }
        default:
          break;
      }
      entries.push_back(std::move(entry));
    }));
    return entries;
  }

  // Each entry examined through the open folder: no path to walk again. A
  // folder the listing names as one is not examined.
  base::Result<std::vector<ExaminedEntry>> list_examined(const fs::path& folder) override {
    std::vector<ExaminedEntry> entries;
    NORLE_TRY(read_folder(folder, [&entries](int fd, const struct dirent64& e) {
      FileInfo info;
      // Only `kind` is set here, so callers must not rely on the size, times or inode of a folder
      // in this listing.
      if (e.d_type == DT_DIR) {
        info.kind = FileKind::Folder;
      } else if (info_at(fd, e.d_name, Links::NoFollow, info) != 0) {
        return;
      }
      entries.push_back({std::string(e.d_name), info});
    }));
    return entries;
  }

  // A descriptor for looking up names only: the folder need not be
  // readable, as for a stat of a path through it.
  base::Result<std::unique_ptr<OpenFolder>> open_folder(const fs::path& folder) override {
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return file_error(errno, "opening", folder);
    return std::unique_ptr<OpenFolder>(new SystemFolder(std::move(fd), folder));
  }

  base::Result<fs::path> canonical(const fs::path& path) override {
    // Given a null buffer, realpath allocates the result, which is copied and then freed below. It
    // fails if the path does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return file_error(errno, "resolving", path);
    fs::path out(resolved);
    ::free(resolved);
    return out;
  }

  // An existing file at `to` is replaced in one step. A move to another file system fails with
  // EXDEV, as nothing is copied.
  base::Status rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return file_error(errno, "renaming " + from.string() + " to", to);
    }
    return base::ok_status();
  }

  // Removes a file or a link itself, not a folder. False means that there was nothing to remove.
  base::Result<bool> remove(const fs::path& path) override {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    return file_error(errno, "removing", path);
  }

  base::Status remove_folder(const fs::path& folder) override {
    if (::rmdir(folder.c_str()) != 0) return file_error(errno, "removing", folder);
    return base::ok_status();
  }

  base::Result<bool> remove_tree(const fs::path& path) override {
    std::error_code ec;
    const std::uintmax_t removed = fs::remove_all(path, ec);
    if (ec) return file_error(ec.value(), "removing", path);
    // remove_all reports a missing path as 0 removed, without an error.
    return removed > 0;
  }

  // Climbs from `folder` to the nearest ancestor that exists, then creates downwards. With only
  // "a" there, "a/b/c" collects "a/b/c" and "a/b" and returns them as "a/b", "a/b/c". Folders that
  // another writer made meanwhile are in the result too; it is empty if nothing was missing.
  base::Result<std::vector<fs::path>> create_folders(const fs::path& folder) override {
    std::vector<fs::path> missing;  // the deepest first
    // "a/b/" has no filename, and its parent is "a/b"; starting from it as written would list the
    // same folder twice.
    fs::path at = folder.has_filename() ? folder : folder.parent_path();
    for (; !at.empty(); at = at.parent_path()) {
      struct stat st;
      if (::stat(at.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return file_error(ENOTDIR, "creating", folder);
        break;
      }
      if (errno != ENOENT) return file_error(errno, "creating", folder);
      missing.push_back(at);
      // The parent of the root is the root itself, so the empty-path test alone would not end the
      // loop.
      if (at == at.parent_path()) break;
    }
    std::vector<fs::path> made(missing.rbegin(), missing.rend());
    for (const fs::path& one : made) {
      if (::mkdir(one.c_str(), 0777) == 0) continue;
      // Saved because the stat below may overwrite errno.
      const int err = errno;
      struct stat st;
      // Made by another writer meanwhile.
      if (err == EEXIST && ::stat(one.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return file_error(err, "creating", folder);
    }
    return made;
  }

  base::Result<fs::path> create_unique_folder(const std::string& prefix) override {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp replaces the six X in place, so afterwards `pattern` holds the name of the new
    // folder, open to its owner only.
    if (::mkdtemp(pattern.data()) == nullptr) return file_error(errno, "creating", pattern);
    return fs::path(pattern);
  }

  // Stores the folder's entries. Without this, a new or renamed file can lose its name in a crash
  // although its own data was synced.
  base::Status sync_folder(const fs::path& folder) override {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return file_error(errno, "syncing", folder);
    while (::fsync(fd.get()) != 0) {
      if (errno != EINTR) return file_error(errno, "syncing", folder);
    }
    return base::ok_status();
  }
};

// Null while no replacement is set.
std::atomic<Files*> current_files{nullptr};

}  // namespace

base::Error file_error(std::shared_ptr<const base::ErrorPayload> payload, std::string_view verb,
                       const fs::path& path) {
  std::string what(verb);
  what += ' ';
  what += path.native();
  // The payload stays inside the error, so the errno can still be found beneath the added text.
  return base::Error(std::move(payload)).context(std::move(what));
}

base::Error file_error(int err, std::string_view verb, const fs::path& path) {
  return file_error(std::make_shared<const base::OsError>(err), verb, path);
}

base::Result<std::vector<ExaminedEntry>> Files::list_examined(const fs::path& folder) {
  std::vector<FolderEntry> listed = NORLE_TRY(list(folder));
  std::vector<ExaminedEntry> examined;
  examined.reserve(listed.size());
  for (FolderEntry& entry : listed) {
    if (entry.kind == FileKind::Folder) {
      FileInfo info;
      info.kind = FileKind::Folder;
      examined.push_back({std::move(entry.name), info});
      continue;
    }
    base::Result<FileInfo> info = this->info(folder / entry.name, Links::NoFollow);
    // An entry that can no longer be examined is left out without an error, as in the system's own
    // form.
    if (info.ok()) examined.push_back({std::move(entry.name), *info});
  }
  return examined;
}

namespace {

// An open folder that examines each entry by info of its path.
class PathFolder final : public OpenFolder {
 public:
  PathFolder(Files& files, fs::path path) : files_(files), path_(std::move(path)) {}

  base::Result<FileInfo> info(const std::string& name, Links links) override {
    return files_.info(path_ / name, links);
  }

 private:
  // Not owned: the Files object must outlive the folder opened from it.
  Files& files_;
  fs::path path_;
};

}  // namespace

// Checks the folder once and keeps only its path, so a later rename makes the lookups fail.
// ENOTDIR is what the system's form gives for a plain file.
base::Result<std::unique_ptr<OpenFolder>> Files::open_folder(const fs::path& folder) {
  const FileInfo info = NORLE_TRY(this->info(folder));
  if (info.kind != FileKind::Folder) return file_error(ENOTDIR, "opening", folder);
  return std::unique_ptr<OpenFolder>(new PathFolder(*this, folder));
}

// 0 means that the error holds no errno, not that nothing failed.
int error_code_of(const base::Error& error) {
  const base::OsError* os = error.find<base::OsError>();
  return os == nullptr ? 0 : os->code();
}

Files& system_files() {
  static SystemFiles files;
  return files;
}

Files& files() {
  // Acquire pairs with the release in FilesOverride, so a thread that sees a replacement also sees
  // it fully built.
  Files* current = current_files.load(std::memory_order_acquire);
  return current != nullptr ? *current : system_files();
}

// Overrides can nest, as each puts back the one it found, but they must end in the reverse order
// of their start. The replacement is not owned and must outlive the override.
FilesOverride::FilesOverride(Files& replacement)
    : previous_(current_files.exchange(&replacement, std::memory_order_acq_rel)) {}

FilesOverride::~FilesOverride() { current_files.store(previous_, std::memory_order_release); }

// A folder's name is stored in its parent, so the parents are synced: "a" and "a/b" for "a/b" and
// "a/b/c". A bare name has an empty parent, which means the current folder. The first failure ends
// the loop.
base::Status sync_new_folders(const std::vector<fs::path>& made) {
  for (const fs::path& folder : made) {
    const fs::path parent = folder.parent_path();
    NORLE_TRY(files().sync_folder(parent.empty() ? fs::path(".") : parent));
  }
  return base::ok_status();
}

// False for every failure, so also for a path that exists but cannot be examined.
bool path_exists(const fs::path& path) { return files().info(path).ok(); }

bool is_folder(const fs::path& path) {
  const base::Result<FileInfo> info = files().info(path);
  return info.ok() && info->kind == FileKind::Folder;
}

bool is_regular_file(const fs::path& path) {
  const base::Result<FileInfo> info = files().info(path);
  return info.ok() && info->kind == FileKind::Regular;
}

}  // namespace norle::platform
