#include "norle/platform/atomic_file.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/platform/files.h"
#include "norle/platform/work_pool.h"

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

// When a new file is flushed: not at all, before it is closed, or later
// with a batch, its write-back begun before it is closed so that the
// batch's flush has less left to wait for.
enum class FlushWhen { Never, Now, WithBatch };

// Writes what `fill` hands to its sink into the new file, flushes it or
// begins its write-back as `when` says, and closes it. A failed file call
// goes to `failed`; a failure of `fill` itself is returned.
base::Status fill_and_close(File& file,
                            const std::function<base::Status(const base::ByteSink&)>& fill,
                            FlushWhen when, std::optional<base::Error>& failed) {
  const base::Status filled = fill([&file, &failed](std::string_view piece) -> base::Status {
    if (failed) return *failed;
    base::Status written = file.write(piece);
    if (!written.ok()) failed = written.error();
    return written;
  });
  if (when == FlushWhen::Now && !failed && filled.ok()) {
    if (base::Status synced = file.sync(); !synced.ok()) failed = std::move(synced).error();
  }
  if (when == FlushWhen::WithBatch && !failed && filled.ok()) file.start_write_back();
  if (base::Status closed = file.close(); !closed.ok() && !failed)
    failed = std::move(closed).error();
  return failed ? base::ok_status() : filled;
}

// From this many writes on, a batch flushes each file system once (syncfs)
// rather than each file and folder. Measured here (ext4 on a virtual disk,
// 4 threads): 5 000 files of 6 KiB flushed in 0.4-1.4 s one by one, in
// 0.7 s all at once, 50 000 in 4.3-8.7 s against 1.8 s; below a few hundred
// files the syncfs costs as much or more, and it waits for whatever else
// the file system has to write back.
constexpr std::size_t kWholeFileSystemWrites = 256;
// From this many files or folders on, they are flushed on the work pool.
constexpr std::size_t kPooledWrites = 8;

// Whether syncfs reports a failure to write back: Linux 5.8 and later.
bool syncfs_reports_failures() {
  static const bool reports = [] {
    utsname name{};
    if (uname(&name) != 0) return false;
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(name.release, "%u.%u", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}

fs::path folder_of(const fs::path& path) {
  const fs::path dir = path.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

}  // namespace

FlushBatch::~FlushBatch() {
  for (const auto& [target, write] : waiting_) (void)files().remove(write.temporary);
}

std::optional<fs::path> FlushBatch::temporary_of(const fs::path& target) const {
  std::lock_guard lock(mutex_);
  const auto waiting = waiting_.find(target.native());
  if (waiting == waiting_.end()) return std::nullopt;
  return waiting->second.temporary;
}

bool FlushBatch::holds_below(const fs::path& folder) const {
  std::string prefix = folder.native();
  if (!prefix.ends_with('/')) prefix += '/';
  std::lock_guard lock(mutex_);
  const auto next = waiting_.lower_bound(prefix);
  return next != waiting_.end() && next->first.starts_with(prefix);
}

void FlushBatch::add_new_folders(const std::vector<fs::path>& made) {
  std::lock_guard lock(mutex_);
  made_.insert(made_.end(), made.begin(), made.end());
}

void FlushBatch::cancel(const fs::path& target) {
  fs::path temporary;
  {
    std::lock_guard lock(mutex_);
    const auto waiting = waiting_.find(target.native());
    if (waiting == waiting_.end()) return;
    temporary = std::move(waiting->second.temporary);
    waiting_.erase(waiting);
  }
  (void)files().remove(temporary);
}

base::Status FlushBatch::watch(std::uint64_t device, const fs::path& folder) {
  {
    std::lock_guard lock(mutex_);
    if (const auto known = file_systems_.find(device); known != file_systems_.end()) {
      ++known->second.writing;
      return base::ok_status();
    }
  }
  std::unique_ptr<File> handle = NORLE_TRY(files().open(folder, OpenFor::Read));
  std::lock_guard lock(mutex_);
  const auto [system, fresh] = file_systems_.try_emplace(device, FileSystem{folder, nullptr, 0});
  if (fresh) system->second.handle = std::move(handle);
  ++system->second.writing;
  return base::ok_status();
}

void FlushBatch::drop(std::uint64_t device) {
  std::lock_guard lock(mutex_);
  --file_systems_.at(device).writing;
}

void FlushBatch::add(Write write, const std::vector<fs::path>& made) {
  std::optional<fs::path> replaced;
  {
    std::lock_guard lock(mutex_);
    --file_systems_.at(write.device).writing;
    write.number = ++written_;
    const auto [at, fresh] = waiting_.try_emplace(write.target.native(), write);
    if (!fresh) {
      replaced = std::move(at->second.temporary);
      at->second = std::move(write);
    }
    made_.insert(made_.end(), made.begin(), made.end());
  }
  if (replaced) (void)files().remove(*replaced);
}

base::Status FlushBatch::complete() {
  if (this != &deferred_writes()) NORLE_TRY(complete_deferred_writes());
  std::lock_guard completing(completing_);
  std::vector<Write> writes;
  std::vector<fs::path> made;
  // Only complete() removes a file system, and not while writes there wait.
  std::map<std::uint64_t, FileSystem*> systems;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [target, write] : waiting_) {
      writes.push_back(write);
      systems.emplace(write.device, &file_systems_.at(write.device));
    }
    made = std::exchange(made_, {});
  }
  if (writes.empty() && made.empty()) return base::ok_status();
  std::sort(writes.begin(), writes.end(),
            [](const Write& a, const Write& b) { return a.number < b.number; });
  Files& disk = files();

  // A few files or folders are flushed on this thread: the pool's threads
  // are not there in a process forked from one that started them.
  const auto each = [](std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count < kPooledWrites) {
      for (std::size_t i = 0; i < count; ++i) work(i);
    } else {
      parallel_for(count, work);
    }
  };

  // The temporaries, flushed together.
  std::vector<std::optional<base::Error>> failed(writes.size());
  const bool whole = writes.size() >= kWholeFileSystemWrites && syncfs_reports_failures();
  if (whole) {
    for (const auto& [device, system] : systems) {
      base::Status synced = system->handle->sync_file_system();
      if (synced.ok()) continue;
      const base::Error error = step_error(AtomicWriteStep::WriteTemporary, synced.error(),
                                           "syncing the file system of", system->folder);
      for (std::size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].device == device) failed[i] = error;
      }
    }
  } else {
    each(writes.size(), [&](std::size_t i) {
      base::Status synced = [&]() -> base::Status {
        const std::unique_ptr<File> file = NORLE_TRY(disk.open(writes[i].temporary, OpenFor::Read));
        return file->sync();
      }();
      if (!synced.ok()) {
        failed[i] = step_error(AtomicWriteStep::WriteTemporary, synced.error(), "writing",
                               writes[i].target);
      }
    });
  }

  // Each renamed over its target, in the order written.
  std::set<fs::path> folders;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const Write& write = writes[i];
    if (!failed[i]) {
      if (base::Status renamed = disk.rename(write.temporary, write.target); renamed.ok()) {
        if (!whole) folders.insert(folder_of(write.target));
      } else {
        failed[i] = step_error(AtomicWriteStep::Rename, renamed.error(), "saving", write.target);
      }
    }
    if (failed[i]) (void)disk.remove(write.temporary);
    std::lock_guard lock(mutex_);
    const auto waiting = waiting_.find(write.target.native());
    if (waiting != waiting_.end() && waiting->second.number == write.number) {
      waiting_.erase(waiting);
    }
  }

  // Then each folder, and the parent of each folder made.
  std::optional<base::Error> unsaved;
  if (whole) {
    for (const auto& [device, system] : systems) {
      base::Status synced = system->handle->sync_file_system();
      if (!synced.ok() && !unsaved) {
        unsaved = step_error(AtomicWriteStep::SyncFolder, synced.error(),
                             "syncing the file system of", system->folder);
      }
    }
  } else {
    for (const fs::path& folder : made) folders.insert(folder_of(folder));
    const std::vector<fs::path> flushed(folders.begin(), folders.end());
    std::vector<std::optional<base::Error>> unflushed(flushed.size());
    each(flushed.size(), [&](std::size_t i) {
      base::Status synced = disk.sync_folder(flushed[i]);
      if (!synced.ok()) {
        unflushed[i] =
            step_error(AtomicWriteStep::SyncFolder, synced.error(), "syncing", flushed[i]);
      }
    });
    for (std::optional<base::Error>& error : unflushed) {
      if (error && !unsaved) unsaved = std::move(error);
    }
  }

  // The file systems no write is on any more let go of.
  {
    std::lock_guard lock(mutex_);
    std::set<std::uint64_t> busy;
    for (const auto& [target, write] : waiting_) busy.insert(write.device);
    std::erase_if(file_systems_, [&busy](const auto& entry) {
      return entry.second.writing == 0 && !busy.contains(entry.first);
    });
  }
  for (std::optional<base::Error>& error : failed) {
    if (error) return std::move(*error);
  }
  if (unsaved) return std::move(*unsaved);
  return base::ok_status();
}

void FlushBatch::abandon() {
  std::lock_guard lock(mutex_);
  waiting_.clear();
  made_.clear();
  file_systems_.clear();
}

FlushBatch& deferred_writes() {
  // Never destroyed: a write may complete it as the process ends.
  static FlushBatch* batch = new FlushBatch;
  return *batch;
}

base::Status complete_deferred_writes() { return deferred_writes().complete(); }

base::Status write_file_atomic(const fs::path& target, std::string_view bytes,
                               AtomicWriteOptions options) {
  return write_file_atomic_from(
      target, [bytes](const base::ByteSink& sink) { return sink(bytes); }, options);
}

base::Status write_file_atomic_from(const fs::path& target,
                                    const std::function<base::Status(const base::ByteSink&)>& fill,
                                    AtomicWriteOptions options) {
  if (!target.has_filename()) return base::Error(target.string() + " has no parent directory");
  FlushBatch* const batch = options.flush ? options.batch : nullptr;
  if (options.flush && batch == nullptr) NORLE_TRY(complete_deferred_writes());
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
  std::optional<std::uint64_t> device;
  if (batch != nullptr && !failed) {
    base::Status watched = [&]() -> base::Status {
      const std::uint64_t on = NORLE_TRY(file.info()).device;
      NORLE_TRY(batch->watch(on, folder_of(temp)));
      device = on;
      return base::ok_status();
    }();
    if (!watched.ok()) failed = std::move(watched).error();
  }
  const FlushWhen when = !options.flush ? FlushWhen::Never
                         : batch        ? FlushWhen::WithBatch
                                        : FlushWhen::Now;
  const base::Status filled = failed ? base::ok_status() : fill_and_close(file, fill, when, failed);
  if (failed || !filled.ok()) {
    opened->reset();
    (void)disk.remove(temp);
    if (device) batch->drop(*device);
    if (failed) return step_error(AtomicWriteStep::WriteTemporary, *failed, "writing", temp);
    return filled;
  }
  if (batch != nullptr) {
    batch->add({temp, target, *device, 0}, made);
    return base::ok_status();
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
  NORLE_TRY(complete_deferred_writes());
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
