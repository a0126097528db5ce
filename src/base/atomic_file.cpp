/*
 * Replaces a file so that readers see either the old content or the new, never a part. The content
 * goes to a uniquely named temporary file, is flushed if asked for, and is then renamed over the
 * target; a final sync of the folder makes the rename itself durable. Errors say which of these
 * steps failed, and a temporary file made here is unlinked when a step before or at the rename
 * fails. The temporary name holds the writer's process id, which temporary_file_writer reads back
 * from a name.
 */
#include "norle/base/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "norle/base/uuid.h"
#include "norle/base/write_all.h"

namespace norle::base {
namespace {

namespace fs = std::filesystem;

// Used for making names and for reading them back, so both sides follow a change here. The order
// after it, process id, dash, UUID, has to agree too.
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kMaxFileName = 255;

fs::path temporary_file(const fs::path& target, const AtomicWriteOptions& options) {
  const TempName temp_name = options.temp_name;
  std::string suffix(kTempMark);
  suffix += std::to_string(getpid());
  suffix += '-';
  suffix += Uuid::new_v4().to_string();
  std::string name;
  if (temp_name == TempName::AfterTarget) name = target.filename().string();
  if (temp_name == TempName::Hidden) {
    name = "." + target.filename().string();
    // Shortens the target's part and never the suffix, which must stay whole to be unique and
    // readable. Process id 1234 gives a suffix of 5 + 4 + 1 + 36 = 46 bytes and leaves 209 for the
    // dot and the name.
    name.resize(std::min(name.size(), kMaxFileName - suffix.size()));
  }
  // A separate folder has to be on the target's file system, because rename() does not work across
  // file systems.
  const fs::path& folder = options.temp_folder.empty() ? target.parent_path() : options.temp_folder;
  return folder / (name + suffix);
}

// The permission bits of the file being replaced, none when there is no
// regular file at `target`.
std::optional<mode_t> replaced_mode(const fs::path& target) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Keeps read, write and execute bits only; set-user-ID, set-group-ID and sticky bits are not
  // carried over.
  return st.st_mode & 0777;
}

// Returns 0 or the errno, and starts again when a signal interrupts the call.
int sync_fd(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Takes the errno as a value, so callers can save it before close() or unlink() overwrites it.
Error step_error(AtomicWriteStep step, int err, std::string what) {
  return Error::of<AtomicWriteError>(step, err).context(std::move(what));
}

// Flushing a file does not cover its entry in the folder; without this a crash could undo the
// rename.
Status sync_directory(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = fd < 0 ? errno : sync_fd(fd);
  if (fd >= 0) close(fd);
  if (err != 0) return step_error(AtomicWriteStep::SyncFolder, err, "syncing " + dir.string());
  return ok_status();
}

// Writes what `fill` hands to its sink, flushes it (with `flush`) and
// closes the new file; `fd` is closed on every path. The errno of the first failed write or
// flush goes to `err`; a failure of `fill` itself is returned.
Status fill_and_close(int fd, const std::function<Status(const ByteSink&)>& fill, bool flush,
                      int& err) {
  err = 0;
  // After a failed write each further piece is refused with the same error, so a `fill` that
  // ignores a failure cannot leave a gap and carry on.
  const Status filled = fill([fd, &err](std::string_view piece) -> Status {
    if (err != 0) return errno_error(err);
    const Status written = write_all(fd, piece);
    if (!written.ok()) err = written.error().find<OsError>()->code();
    return written;
  });
  // Content that failed is about to be deleted, so it is not flushed.
  if (flush && err == 0 && filled.ok()) err = sync_fd(fd);
  // Linux closes the descriptor even when close() reports EINTR.
  if (close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  // With `err` set the returned status is ok, so the caller has to look at both.
  return err == 0 ? filled : ok_status();
}

Status create_parent(const fs::path& parent) {
  if (parent.empty()) return ok_status();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return errno_error(ec.value(), "creating " + parent.string());
  return ok_status();
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes,
                         AtomicWriteOptions options) {
  // The lambda only holds a view of `bytes`, which is enough because it runs before this call
  // returns.
  return write_file_atomic_from(
      target, [bytes](const ByteSink& sink) { return sink(bytes); }, options);
}

Status write_file_atomic_from(const fs::path& target,
                              const std::function<Status(const ByteSink&)>& fill,
                              AtomicWriteOptions options) {
  if (!target.has_filename()) return Error(target.string() + " has no parent directory");
  const fs::path dir = target.parent_path();
  if (options.create_parents) NORLE_TRY(create_parent(dir));

  const fs::path temp = temporary_file(target, options);
  const std::optional<mode_t> kept =
      options.mode == NewFileMode::LikeReplaced ? replaced_mode(target) : std::nullopt;
  // The umask narrows these bits: with 022, a new file in the first case gets 0644.
  const mode_t mode = options.mode == NewFileMode::LikeReplaced ? 0666 : 0644;
  // O_EXCL makes the call fail if the name exists, so no other writer's file is opened or cut
  // short.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    return step_error(AtomicWriteStep::WriteTemporary, err, "writing " + temp.string());
  }
  // The umask does not apply to the bits a replaced file already had.
  if (kept && fchmod(fd, *kept) != 0) {
    const int err = errno;
    close(fd);
    unlink(temp.c_str());
    return step_error(AtomicWriteStep::WriteTemporary, err, "writing " + temp.string());
  }
  int err = 0;
  const Status filled = fill_and_close(fd, fill, options.flush, err);
  if (err != 0 || !filled.ok()) {
    unlink(temp.c_str());
    if (err != 0) {
      return step_error(AtomicWriteStep::WriteTemporary, err, "writing " + temp.string());
    }
    return filled;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return step_error(AtomicWriteStep::Rename, err, "saving " + target.string());
  }
  if (!options.flush) return ok_status();
  // A failure here comes after the rename: the target already has the new content although an
  // error is returned.
  return sync_directory(dir.empty() ? fs::path(".") : dir);
}

Status rename_file_atomic(const fs::path& filled, const fs::path& target) {
  // A read-only descriptor is enough for fsync(). If a step fails, `filled` is left in place for
  // the caller.
  const int fd = open(filled.c_str(), O_RDONLY | O_CLOEXEC);
  const int err = fd < 0 ? errno : sync_fd(fd);
  if (fd >= 0) close(fd);
  if (err != 0) {
    return step_error(AtomicWriteStep::WriteTemporary, err, "writing " + filled.string());
  }
  if (rename(filled.c_str(), target.c_str()) != 0) {
    return step_error(AtomicWriteStep::Rename, errno, "saving " + target.string());
  }
  const fs::path dir = target.parent_path();
  return sync_directory(dir.empty() ? fs::path(".") : dir);
}

std::optional<std::uint32_t> temporary_file_writer(std::string_view file_name) {
  constexpr std::size_t kUuidLength = 36;
  // Searches from the end, since the target's own name may contain the mark.
  const std::size_t mark = file_name.rfind(kTempMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view rest = file_name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || rest.size() - dash - 1 != kUuidLength) return std::nullopt;
  const std::string_view digits = rest.substr(0, dash);
  // std::to_string writes no leading zero. Ten digits fit easily into the 64-bit sum, and the
  // range of pid_t is checked after the loop.
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  std::int64_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  const std::string_view uuid = rest.substr(dash + 1);
  const Result<Uuid> parsed = Uuid::parse(uuid);
  // Writing the UUID out again accepts only the spelling that temporary_file produces.
  if (!parsed.ok() || parsed->to_string() != uuid) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

}  // namespace norle::base
