/*
 * Passes file work to the system's files while recording what a crash would lose: lasting_ holds
 * flushed content by path, unflushed_ the folder changes in the order they were made. Opened files
 * are wrapped in FaultyFile, which reports writes and syncs to its owner. Steps that can be made
 * to fail go through step(), which counts them and returns the planned error. Flushes update or
 * trim the two records, and crash() plays them back onto the disk. One mutex guards them; the
 * private helpers expect it to be held already.
 */
#include "norle/test_support/faulty_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "norle/platform/atomic_file.h"
#include "norle/platform/unique_fd.h"
#include "norle/platform/write_all.h"

namespace norle::test_support {

using namespace platform;

namespace {

namespace fs = std::filesystem;

// The content of the file at `path` on the disk; none when there is no
// regular file.
std::optional<std::string> disk_content(const fs::path& path) {
  Files& disk = system_files();
  // Links are not followed, so a symlink gives none, as do a missing file and one that cannot be
  // read.
  const base::Result<FileInfo> info = disk.info(path, Links::NoFollow);
  if (!info.ok() || info->kind != FileKind::Regular) return std::nullopt;
  base::Result<std::unique_ptr<File>> file = disk.open(path, OpenFor::Read);
  if (!file.ok()) return std::nullopt;
  base::Result<std::string> bytes = (*file)->read_rest(info->size);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

// Replaces the content of the file at `path` (made when missing) in place,
// as a crash leaves it: below the file layer, so nothing is counted.
void put_content(const fs::path& path, std::string_view bytes) {
  // A file made again here gets mode 0644 less the umask, whatever mode it had before.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd) (void)write_all(fd.get(), bytes);
}

// Compares the paths as text: "a/./b" equals "a/b", but a symlink and its target stay different.
bool same_folder(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

bool is_below(const fs::path& path, const fs::path& top) {
  // Against top "/t/a", "/t/a/b" gives "b" and is below, while "/t/c" gives "../c" and is not. The
  // top itself gives "." and so counts as below; an empty result means the two cannot be related.
  const fs::path rel = path.lexically_normal().lexically_relative(top.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Wraps one open file and reports to the FaultyFiles that opened it, held by reference, so the
// owner must outlive the file.
class FaultyFiles::FaultyFile final : public File {
 public:
  FaultyFile(FaultyFiles& owner, std::unique_ptr<File> file, fs::path path)
      : owner_(owner), file_(std::move(file)), path_(std::move(path)) {}

  base::Result<FileInfo> info() override { return file_->info(); }
  base::Result<std::string> read_at(std::uint64_t offset, std::size_t size) override {
    return file_->read_at(offset, size);
  }
  base::Result<std::string> read_rest(std::size_t size_hint) override {
    return file_->read_rest(size_hint);
  }
  base::Status write(std::string_view bytes) override {
    // Held across both the count and the real write, so crash() cannot run between them.
    std::lock_guard lock(owner_.mutex_);
    // A planned fault returns before the real file is touched, which keeps the disk as it was.
    if (auto failed = owner_.step(Step::Write, "writing", path_)) return std::move(*failed);
    return file_->write(bytes);
  }
  base::Status sync() override {
    std::lock_guard lock(owner_.mutex_);
    if (auto failed = owner_.step(Step::Sync, "writing", path_)) return std::move(*failed);
    NORLE_TRY(file_->sync());
    // Comes after the real sync has succeeded; recording earlier would count content as lasting
    // after a failed flush.
    owner_.flushed(path_);
    return base::ok_status();
  }
  base::Status sync_file_system() override {
    std::lock_guard lock(owner_.mutex_);
    if (auto failed = owner_.step(Step::Sync, "syncing the file system of", path_)) {
      return std::move(*failed);
    }
    NORLE_TRY(file_->sync_file_system());
    owner_.flushed_all();
    return base::ok_status();
  }
  base::Status truncate(std::uint64_t size) override {
    std::lock_guard lock(owner_.mutex_);
    if (auto failed = owner_.step(Step::Write, "truncating", path_)) return std::move(*failed);
    return file_->truncate(size);
  }
  base::Status set_mode(std::uint32_t mode) override { return file_->set_mode(mode); }
  // Closing records nothing, so content written but not synced is still lost in a crash.
  base::Status close() override { return file_->close(); }
  base::Result<bool> try_lock() override { return file_->try_lock(); }
  void unlock() override { file_->unlock(); }

 private:
  FaultyFiles& owner_;
  std::unique_ptr<File> file_;
  fs::path path_;
};

void FaultyFiles::fail_at(Step kind, int n, int err) {
  std::lock_guard lock(mutex_);
  planned_kind_ = kind;
  planned_at_ = n;
  planned_errno_ = err;
  happened_ = false;
  // Forgets the earlier steps, so that `n` counts from this call. An `n` of 0 plans no fault, and
  // steps are just counted.
  counts_.clear();
}

bool FaultyFiles::fault_happened() const {
  std::lock_guard lock(mutex_);
  return happened_;
}

int FaultyFiles::steps(Step kind) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

std::optional<base::Error> FaultyFiles::step(Step kind, std::string_view verb,
                                             const fs::path& path) {
  const int nth = ++counts_[kind];
  // Each step counts twice, under its kind and under Any. With Any planned at 3, the sequence
  // write, sync, rename fails at the rename, though it is the first of its kind.
  const int any = ++counts_[Step::Any];
  const int counted = planned_kind_ == Step::Any ? any : nth;
  if (planned_at_ == 0 || happened_ || counted != planned_at_) return std::nullopt;
  // Needed because the count above belongs to the current kind: with the first Sync planned, a
  // first Write also counts 1 and must pass.
  if (planned_kind_ != Step::Any && planned_kind_ != kind) return std::nullopt;
  happened_ = true;
  return file_error(planned_errno_, verb, path);
}

std::optional<std::string>& FaultyFiles::lasting(const fs::path& path) {
  auto it = lasting_.find(path);
  // Reads the disk on first use, so callers must ask before they change the file; otherwise
  // unflushed content would be recorded as lasting.
  if (it == lasting_.end()) it = lasting_.emplace(path, disk_content(path)).first;
  return it->second;
}

void FaultyFiles::flushed(const fs::path& path) { lasting_[path] = disk_content(path); }

void FaultyFiles::flushed_all() {
  // An empty record is enough: the next use of a path reads its content from the disk, which is
  // what now lasts.
  lasting_.clear();
  unflushed_.clear();
}

void FaultyFiles::crash() {
  std::lock_guard lock(mutex_);
  // Contents go back first, while files still stand at the paths lasting_ has for them; undoing
  // the renames then carries that content along. A file now missing is left to the loop below.
  for (const auto& [path, content] : lasting_) {
    const std::optional<std::string> now = disk_content(path);
    if (now && content && *now != *content) put_content(path, *content);
  }
  // Undoing must run backwards. After creating t and renaming it to f, f first goes back to t,
  // then t is deleted. Forwards, the delete would find nothing and t would be left over.
  for (auto change = unflushed_.rbegin(); change != unflushed_.rend(); ++change) {
    switch (change->kind) {
      case EntryChange::Create:
        ::unlink(change->path.c_str());
        break;
      case EntryChange::CreateFolder: {
        std::error_code ignored;
        fs::remove_all(change->path, ignored);
        break;
      }
      case EntryChange::Rename:
        ::rename(change->path.c_str(), change->from.c_str());
        // The rename back leaves this path empty, so the file that was replaced is written anew;
        // with none recorded, the path stays empty.
        if (change->replaced) put_content(change->path, *change->replaced);
        break;
      case EntryChange::Remove:
        if (change->replaced) put_content(change->path, *change->replaced);
        break;
    }
  }
  flushed_all();
  // The process goes down with the writes it held back.
  deferred_writes().abandon();
}

base::Result<std::unique_ptr<File>> FaultyFiles::open(const fs::path& path, OpenFor how,
                                                      std::uint32_t mode) {
  if (how == OpenFor::Read || how == OpenFor::ReadNoFollow) {
    std::unique_ptr<File> file = NORLE_TRY(system_files().open(path, how, mode));
    return std::unique_ptr<File>(new FaultyFile(*this, std::move(file), path));
  }
  std::lock_guard lock(mutex_);
  if (auto failed = step(Step::Open, how == OpenFor::CreateNew ? "creating" : "opening", path)) {
    return std::move(*failed);
  }
  // Both this check and the lasting content must be taken before the open, which may create the
  // file.
  const bool existed = system_files().info(path, Links::NoFollow).ok();
  std::optional<std::string>& content = lasting(path);
  std::unique_ptr<File> file = NORLE_TRY(system_files().open(path, how, mode));
  if (!existed) {
    // A new file lasts as empty until its first sync. If its folder is flushed but the file is
    // not, a crash leaves an empty file; with no content recorded, crash() would keep the
    // unflushed bytes.
    content = std::string();
    unflushed_.push_back({EntryChange::Create, path, {}, std::nullopt});
  }
  return std::unique_ptr<File>(new FaultyFile(*this, std::move(file), path));
}

base::Result<FileInfo> FaultyFiles::info(const fs::path& path, Links links) {
  return system_files().info(path, links);
}

base::Result<std::vector<FolderEntry>> FaultyFiles::list(const fs::path& folder) {
  return system_files().list(folder);
}

base::Result<fs::path> FaultyFiles::canonical(const fs::path& path) {
  return system_files().canonical(path);
}

base::Status FaultyFiles::rename(const fs::path& from, const fs::path& to) {
  std::lock_guard lock(mutex_);
  if (auto failed = step(Step::Rename, "renaming " + from.string() + " to", to)) {
    return std::move(*failed);
  }
  // Both contents are taken before the rename, after which `from` is gone and `to` holds the other
  // file. They are copies, since the entries are erased and overwritten below.
  std::optional<std::string> replaced = lasting(to);
  std::optional<std::string> moved = lasting(from);
  NORLE_TRY(system_files().rename(from, to));
  lasting_.erase(from);
  lasting_[to] = std::move(moved);
  unflushed_.push_back({EntryChange::Rename, to, from, std::move(replaced)});
  return base::ok_status();
}

base::Result<bool> FaultyFiles::remove(const fs::path& path) {
  std::lock_guard lock(mutex_);
  // Saved before the removal, as crash() needs it to write the file again.
  std::optional<std::string> content = lasting(path);
  const bool removed = NORLE_TRY(system_files().remove(path));
  lasting_.erase(path);
  // When nothing was there to remove, there is nothing to undo.
  if (removed) unflushed_.push_back({EntryChange::Remove, path, {}, std::move(content)});
  return removed;
}

base::Status FaultyFiles::remove_folder(const fs::path& folder) {
  return system_files().remove_folder(folder);
}

base::Result<bool> FaultyFiles::remove_tree(const fs::path& path) {
  std::lock_guard lock(mutex_);
  const bool removed = NORLE_TRY(system_files().remove_tree(path));
  // Drops the records of the whole tree, so crash() does not bring it back, and a later rename
  // onto one of these paths does not take old content for what stood there.
  std::erase_if(lasting_, [&](const auto& entry) {
    return same_folder(entry.first, path) || is_below(entry.first, path);
  });
  std::erase_if(unflushed_, [&](const EntryChange& change) {
    return same_folder(change.path, path) || is_below(change.path, path);
  });
  return removed;
}

base::Result<std::vector<fs::path>> FaultyFiles::create_folders(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  std::vector<fs::path> made = NORLE_TRY(system_files().create_folders(folder));
  // One record for each folder, because each lasts by its own parent: after making a and a/b,
  // flushing the parent of a settles a but not b.
  for (const fs::path& one : made) unflushed_.push_back({EntryChange::CreateFolder, one, {}, {}});
  return made;
}

base::Result<fs::path> FaultyFiles::create_unique_folder(const std::string& prefix) {
  return system_files().create_unique_folder(prefix);
}

base::Status FaultyFiles::sync_folder(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  if (auto failed = step(Step::Sync, "syncing", folder)) return std::move(*failed);
  NORLE_TRY(system_files().sync_folder(folder));
  // Settles direct entries only: syncing /t covers /t/a but not /t/a/b. A rename goes by its new
  // path, and file contents stay unflushed.
  std::erase_if(unflushed_, [&](const EntryChange& change) {
    return same_folder(change.path.parent_path(), folder);
  });
  return base::ok_status();
}

}  // namespace norle::test_support
