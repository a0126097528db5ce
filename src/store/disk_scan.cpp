// scan_checkout: the checkout compared with a base state through the disk
// index.
#include <algorithm>
#include <span>
#include <unordered_set>
#include <utility>

#include "checkout_listing.h"
#include "norle/base/utf8.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/checkout_files.h"
#include "norle/store/disk_index.h"

namespace norle::store {

namespace fs = std::filesystem;
using protocol::Hash;

// 2 seconds in FileTime units: a file written this recently (or later than
// the scan's start) may still change within the same time stamp.
inline constexpr FileTime kQuietTicks = 20000000;
// `rendered` keeps at most this many entries per base file (and 4 x 256
// in any case) at the end of a scan.
inline constexpr std::size_t kRenderedPerFile = 4;
inline constexpr std::size_t kRenderedMinFiles = 256;
// A changed file up to this size is read whole at once; a larger one is
// read in pieces of kPieceBytes first, so that a binary one is never held.
inline constexpr std::uint64_t kReadWholeBytes = std::uint64_t{4} << 20;
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

class DiskScanner {
 public:
  DiskScanner(DiskIndex& index, const fs::path& root, const protocol::WorkstreamState& base,
              const engine::ObjectStore& store, std::span<const std::string> passed_over)
      : index_(index),
        stored_(index.stored_),
        files_(root),
        base_(base),
        store_(store),
        passed_over_(passed_over) {}

  base::Result<DiskScan> run() {
    const FileTime now = file_time_now();
    const std::vector<std::string> listed = NORLE_TRY(list_checkout_files(files_.root()));
    seen_.reserve(listed.size());
    for (const std::string& path : listed) NORLE_TRY(scan_file(path, now));
    report_removed();
    prune();
    return std::move(scan_);
  }

 private:
  base::Status scan_file(const std::string& path, FileTime now) {
    std::string key = files_.key_of(path);
    if (is_passed_over(key)) return base::ok_status();
    base::Result<FileStat> stat = file_stat_or_watch(path, files_);
    if (!stat.ok()) return base::ok_status();  // gone, or a link leading outside: absent
    const unsigned __int128 mtime_ns = unix_nanos_of(stat->last_write);
    const bool recent = stat->last_write > now || now - stat->last_write < kQuietTicks;

    std::optional<Examined> examined;
    Hash content;
    auto entry = stored_.files.find(key);
    if (entry != stored_.files.end() && !recent && entry->second.size == stat->size &&
        entry->second.mtime_ns == mtime_ns) {
      content = entry->second.hash;
    } else {
      base::Result<Examined> read = examine(path, stat->size);
      if (!read.ok()) return base::ok_status();
      examined = std::move(read).value();
      content = examined->hash;
      ++scan_.hashed;
      remember(key, entry, recent, Entry{examined->size, mtime_ns, content});
    }
    const std::string& seen = *seen_.insert(std::move(key)).first;

    auto in_base = base_.files.find(seen);
    if (in_base != base_.files.end()) {
      const Hash rendered = NORLE_TRY(rendered_hash(in_base->second));
      if (rendered == content) return base::ok_status();
    }
    // The file is on disk: a failed read must not report it removed.
    if (!examined) examined = NORLE_TRY(examine(path, stat->size));
    if (examined->bytes) {
      scan_.changed.insert_or_assign(seen, std::move(examined->bytes));
    } else {
      scan_.changed.insert_or_assign(seen, std::string());
      scan_.blobs.insert_or_assign(
          seen, DiskBlob{path, examined->size, stat->last_write, examined->hash});
    }
    return base::ok_status();
  }

  // What a file on disk holds: its hash, and its bytes when it is text.
  struct Examined {
    Hash hash;
    std::uint64_t size = 0;
    // None for a binary file (not UTF-8).
    std::optional<std::string> bytes;
  };

  // Reads the file at `path`, whose size was `size`: whole when it is
  // small; else a piece at a time to hash it and tell text from binary,
  // and once more whole only when it is text.
  base::Result<Examined> examine(const std::string& path, std::uint64_t size) const {
    Examined out;
    if (size <= kReadWholeBytes) {
      std::string bytes = NORLE_TRY(files_.read(path));
      out.hash = protocol::hash_bytes(bytes);
      out.size = bytes.size();
      if (base::is_valid_utf8(bytes)) out.bytes = std::move(bytes);
      return out;
    }
    const std::unique_ptr<platform::File> file = NORLE_TRY(files_.open(path));
    protocol::ContentHasher hasher;
    base::Utf8Validator utf8;
    for (;;) {
      const std::string piece = NORLE_TRY(file->read_at(out.size, kPieceBytes));
      if (piece.empty()) break;
      hasher.update(piece.data(), piece.size());
      utf8.add(piece);
      out.size += piece.size();
    }
    out.hash = hasher.finish();
    if (utf8.valid()) out.bytes = NORLE_TRY(file->read_at(0, out.size));
    return out;
  }

  // Keeps what was read, except for a recent file: its entry goes, so that
  // the next scan reads it again.
  void remember(const std::string& key, std::unordered_map<std::string, Entry>::iterator entry,
                bool recent, Entry fresh) {
    if (recent) {
      if (entry != stored_.files.end()) {
        stored_.files.erase(entry);
        index_.dirty_ = true;
      }
      return;
    }
    if (entry == stored_.files.end()) {
      stored_.files.emplace(key, fresh);
    } else if (entry->second != fresh) {
      entry->second = fresh;
    } else {
      return;
    }
    index_.dirty_ = true;
  }

  // The plain hash of the bytes a base file state renders to.
  base::Result<Hash> rendered_hash(const std::shared_ptr<const protocol::FileState>& file) {
    const Hash id = protocol::file_hash_cached(file);
    auto known = stored_.rendered.find(id);
    if (known != stored_.rendered.end()) return known->second;
    const Hash rendered = NORLE_TRY(engine::file_content_hash(*file, store_));
    stored_.rendered.emplace(id, rendered);
    index_.dirty_ = true;
    return rendered;
  }

  bool was_seen(const std::string& key) const { return seen_.contains(key); }

  bool is_passed_over(std::string_view key) const {
    return std::ranges::find(passed_over_, key) != passed_over_.end();
  }

  void report_removed() {
    for (const auto& [key, file] : base_.files) {
      if (!was_seen(key) && !is_passed_over(key)) scan_.changed.emplace(key, std::nullopt);
    }
  }

  void prune() {
    std::erase_if(stored_.files, [&](const auto& item) {
      if (was_seen(item.first)) return false;
      index_.dirty_ = true;
      return true;
    });
    std::erase_if(stored_.rendered_from, [&](const auto& item) {
      if (was_seen(item.first) || base_.files.contains(item.first)) return false;
      index_.dirty_ = true;
      return true;
    });
    const std::size_t bound = kRenderedPerFile * std::max(kRenderedMinFiles, base_.files.size());
    if (stored_.rendered.size() <= bound) return;
    std::unordered_map<Hash, Hash> kept;
    for (const auto& [key, file] : base_.files) {
      const Hash id = protocol::file_hash_cached(file);
      auto it = stored_.rendered.find(id);
      if (it != stored_.rendered.end()) kept.insert(*it);
    }
    stored_.rendered = std::move(kept);
    index_.dirty_ = true;
  }

  DiskIndex& index_;
  Stored& stored_;
  CheckoutFiles files_;
  const protocol::WorkstreamState& base_;
  const engine::ObjectStore& store_;
  const std::span<const std::string> passed_over_;
  std::unordered_set<std::string> seen_;
  DiskScan scan_;
};

base::Status store_disk_blob(const fs::path& root, const DiskBlob& blob,
                             const engine::ObjectStore& store) {
  const std::unique_ptr<platform::File> file = NORLE_TRY(CheckoutFiles(root).open(blob.path));
  return store.put_from(engine::ObjectKind::Blob, blob.hash,
                        [&file](const base::ByteSink& sink) -> base::Status {
                          for (std::uint64_t at = 0;;) {
                            const std::string piece = NORLE_TRY(file->read_at(at, kPieceBytes));
                            if (piece.empty()) return base::ok_status();
                            NORLE_TRY(sink(piece));
                            at += piece.size();
                          }
                        });
}

base::Result<DiskScan> scan_checkout(DiskIndex& index, const fs::path& root,
                                     const protocol::WorkstreamState& base,
                                     const engine::ObjectStore& store,
                                     std::span<const std::string> passed_over) {
  return DiskScanner(index, root, base, store, passed_over).run();
}

}  // namespace norle::store
