#include "norle/platform/atomic_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/platform/files.h"

namespace norle::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kMaxFileName = 255;

fs::path temporary_file(const fs::path& target, const AtomicWriteOptions& options) {
  const TempName temp_name = options.temp_name;
  std::string suffix(kTempMark);
  suffix += std::to_string(getpid());
  suffix += '-';
  suffix += base::Uuid::new_v4().to_string();
  std::string name;
  if (temp_name == TempName::AfterTarget) name = target.filename().string();
  if (temp_name == TempName::Hidden) {
    name = "." + target.filename().string();
    name.resize(std::min(name.size(), kMaxFileName - suffix.size()));
  }
  const fs::path& folder = options.temp_folder.empty() ? target.parent_path() : options.temp_folder;
  return folder / (name + suffix);
}

// The permission bits of the file being replaced, none when there is no
// regular file at `target`.
std::optional<std::uint32_t> replaced_mode(const fs::path& target) {
  const base::Result<FileInfo> info = files().info(target);
  if (!info.ok() || info->kind != FileKind::Regular) return std::nullopt;
  return info->mode & 0777;
}

// The error of a failed step, with the errno of the file call's `cause`.
base::Error step_error(AtomicWriteStep step, const base::Error& cause, std::string_view verb,
                       const fs::path& path) {
  return file_error(std::make_shared<const AtomicWriteError>(step, error_code_of(cause)), verb,
                    path);
}

// Writes what `fill` hands to its sink into the new file, flushes it (with
// `flush`) and closes it. A failed file call goes to `failed`; a failure of
// `fill` itself is returned.
base::Status fill_and_close(File& file,
                            const std::function<base::Status(const base::ByteSink&)>& fill,
                            bool flush, std::optional<base::Error>& failed) {
  const base::Status filled = fill([&file, &failed](std::string_view piece) -> base::Status {
    if (failed) return *failed;
    base::Status written = file.write(piece);
    if (!written.ok()) failed = written.error();
    return written;
  });
  if (flush && !failed && filled.ok()) {
    if (base::Status synced = file.sync(); !synced.ok()) failed = std::move(synced).error();
  }
  if (base::Status closed = file.close(); !closed.ok() && !failed)
    failed = std::move(closed).error();
  return failed ? base::ok_status() : filled;
}

}  // namespace

base::Status write_file_atomic(const fs::path& target, std::string_view bytes,
                               AtomicWriteOptions options) {
  return write_file_atomic_from(
      target, [bytes](const base::ByteSink& sink) { return sink(bytes); }, options);
}

base::Status write_file_atomic_from(const fs::path& target,
                                    const std::function<base::Status(const base::ByteSink&)>& fill,
                                    AtomicWriteOptions options) {
  if (!target.has_filename()) return base::Error(target.string() + " has no parent directory");
  Files& disk = files();
  const fs::path dir = target.parent_path();
  std::vector<fs::path> made;
  if (options.create_parents && !dir.empty()) {
    base::Result<std::vector<fs::path>> created = disk.create_folders(dir);
    if (!created.ok()) return file_error(error_code_of(created.error()), "creating", dir);
    made = std::move(created).value();
  }

  const fs::path temp = temporary_file(target, options);
  const std::optional<std::uint32_t> kept =
      options.mode == NewFileMode::LikeReplaced ? replaced_mode(target) : std::nullopt;
  const std::uint32_t mode = options.mode == NewFileMode::LikeReplaced ? 0666 : 0644;
  base::Result<std::unique_ptr<File>> opened = disk.open(temp, OpenFor::CreateNew, mode);
  if (!opened.ok()) {
    return step_error(AtomicWriteStep::WriteTemporary, opened.error(), "writing", temp);
  }
  File& file = **opened;
  std::optional<base::Error> failed;
  // The umask does not apply to the bits a replaced file already had.
  if (kept) {
    if (base::Status set = file.set_mode(*kept); !set.ok()) failed = std::move(set).error();
  }
  const base::Status filled =
      failed ? base::ok_status() : fill_and_close(file, fill, options.flush, failed);
  if (failed || !filled.ok()) {
    opened->reset();
    (void)disk.remove(temp);
    if (failed) return step_error(AtomicWriteStep::WriteTemporary, *failed, "writing", temp);
    return filled;
  }
  if (base::Status renamed = disk.rename(temp, target); !renamed.ok()) {
    (void)disk.remove(temp);
    return step_error(AtomicWriteStep::Rename, renamed.error(), "saving", target);
  }
  // The folders made for it last even when the file need not: a later
  // writer that flushes its own file there counts on them.
  if (!options.flush) return sync_new_folders(made);
  const fs::path folder = dir.empty() ? fs::path(".") : dir;
  if (base::Status synced = disk.sync_folder(folder); !synced.ok()) {
    return step_error(AtomicWriteStep::SyncFolder, synced.error(), "syncing", folder);
  }
  return sync_new_folders(made);
}

base::Status rename_file_atomic(const fs::path& filled, const fs::path& target) {
  Files& disk = files();
  base::Result<std::unique_ptr<File>> opened = disk.open(filled, OpenFor::Read);
  if (!opened.ok()) {
    return step_error(AtomicWriteStep::WriteTemporary, opened.error(), "writing", filled);
  }
  if (base::Status synced = (*opened)->sync(); !synced.ok()) {
    return step_error(AtomicWriteStep::WriteTemporary, synced.error(), "writing", filled);
  }
  opened->reset();
  if (base::Status renamed = disk.rename(filled, target); !renamed.ok()) {
    return step_error(AtomicWriteStep::Rename, renamed.error(), "saving", target);
  }
  const fs::path dir = target.parent_path();
  const fs::path folder = dir.empty() ? fs::path(".") : dir;
  if (base::Status synced = disk.sync_folder(folder); !synced.ok()) {
    return step_error(AtomicWriteStep::SyncFolder, synced.error(), "syncing", folder);
  }
  return base::ok_status();
}

std::optional<std::uint32_t> temporary_file_writer(std::string_view file_name) {
  constexpr std::size_t kUuidLength = 36;
  const std::size_t mark = file_name.rfind(kTempMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view rest = file_name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || rest.size() - dash - 1 != kUuidLength) return std::nullopt;
  const std::string_view digits = rest.substr(0, dash);
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  std::int64_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  const std::string_view uuid = rest.substr(dash + 1);
  const base::Result<base::Uuid> parsed = base::Uuid::parse(uuid);
  if (!parsed.ok() || parsed->to_string() != uuid) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

}  // namespace norle::platform
