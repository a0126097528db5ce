// scan_checkout: the checkout compared with a base state through the disk
// index.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "checkout_listing.h"
#include "norle/base/utf8.h"
#include "norle/engine/state_build.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/checkout/checkout_files.h"
#include "norle/store/checkout/disk_index.h"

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
    const std::vector<ExaminedFile> listed = NORLE_TRY(list_checkout_files_examined(files_.root()));
    // The files are looked at on the pool against the index as loaded, then
    // taken in list order: the outcome is that of one file after another.
    std::vector<Looked> looked(listed.size());
    platform::parallel_for(listed.size(), [&](std::size_t i) { looked[i] = look(listed[i], now); });
    seen_.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      // A second path of the same key finds what the first left in the index.
      if (looked[i].key && was_seen(*looked[i].key)) looked[i] = look(listed[i], now);
      NORLE_TRY(take(std::move(looked[i])));
    }
    report_removed();
    prune();
    return std::move(scan_);
  }

 private:
  // What one listed file holds beside the index and the base: worked out
  // without changing either, so that files can be looked at concurrently.
  struct Looked {
    // None when the file is passed over or counts as absent.
    std::optional<std::string> key;
    bool recent = false;
    bool in_base = false;
    // What was read and hashed when the index did not vouch for the file.
    std::optional<Entry> read;
    // The hash its base file state renders to, by that state's hash, when
    // the index did not know it.
    std::optional<std::pair<Hash, Hash>> rendered;
    // Its bytes or, for a binary file, its blob, when it differs from the
    // base.
    std::optional<std::string> bytes;
    std::optional<DiskBlob> blob;
    // The error that ends the scan here.
    std::optional<base::Error> failed;
  };

  Looked look(const ExaminedFile& file, FileTime now) const {
    Looked out;
    const std::string& path = file.path;
    std::string key = files_.key_of(path);
    if (is_passed_over(key)) return out;
    base::Result<FileStat> stat =
        file.info ? file_stat_of(*file.info) : file_stat_or_watch(path, files_);
    if (!stat.ok()) return out;  // gone, or a link leading outside: absent
    const unsigned __int128 mtime_ns = unix_nanos_of(stat->last_write);
    out.recent = stat->last_write > now || now - stat->last_write < kQuietTicks;

    std::optional<Examined> examined;
    Hash content;
    auto entry = stored_.files.find(key);
    if (entry != stored_.files.end() && !out.recent && entry->second.size == stat->size &&
        entry->second.mtime_ns == mtime_ns) {
      content = entry->second.hash;
    } else {
      base::Result<Examined> read = examine(path, stat->size);
      if (!read.ok()) return out;
      examined = std::move(read).value();
      content = examined->hash;
      out.read = Entry{examined->size, mtime_ns, content};
    }
    out.key = std::move(key);

    auto in_base = base_.files.find(*out.key);
    out.in_base = in_base != base_.files.end();
    if (out.in_base) {
      base::Result<Hash> rendered = rendered_hash(in_base->second, out);
      if (!rendered.ok()) {
        out.failed = std::move(rendered).error();
        return out;
      }
      if (*rendered == content) return out;
    }
    // The file is on disk: a failed read must not report it removed.
    if (!examined) {
      base::Result<Examined> read = examine(path, stat->size);
      if (!read.ok()) {
        out.failed = std::move(read).error();
        return out;
      }
      examined = std::move(read).value();
    }
    if (examined->bytes) {
      out.bytes = std::move(examined->bytes);
    } else {
      out.blob = DiskBlob{path, examined->size, stat->last_write, examined->hash};
    }
    return out;
  }

  // Brings the index and the scan up to date with one looked-at file.
  base::Status take(Looked file) {
    if (!file.key) return base::ok_status();
    if (file.read) {
      ++scan_.hashed;
      remember(*file.key, file.recent, *file.read);
    }
    const auto [seen_at, first_seen] = seen_.insert(std::move(*file.key));
    const std::string& seen = *seen_at;
    if (first_seen) {
      seen_in_base_ += file.in_base;
      // A recent file read again has no entry now.
      seen_with_entry_ += !(file.read && file.recent);
    } else {
      counts_hold_ = false;
    }
    if (file.rendered && stored_.rendered.insert(*file.rendered).second) index_.dirty_ = true;
    if (file.failed) return std::move(*file.failed);
    if (file.bytes) {
      scan_.changed.insert_or_assign(seen, std::move(file.bytes));
    } else if (file.blob) {
      scan_.changed.insert_or_assign(seen, std::string());
      scan_.blobs.insert_or_assign(seen, std::move(*file.blob));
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
  void remember(const std::string& key, bool recent, const Entry& fresh) {
    auto entry = stored_.files.find(key);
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

  // The plain hash of the bytes a base file state renders to: from the
  // index, else worked out and noted in `looked`.
  base::Result<Hash> rendered_hash(const std::shared_ptr<const protocol::FileState>& file,
                                   Looked& looked) const {
    const Hash id = protocol::file_hash_cached(file);
    auto known = stored_.rendered.find(id);
    if (known != stored_.rendered.end()) return known->second;
    const Hash rendered = NORLE_TRY(engine::file_content_hash(*file, store_));
    looked.rendered.emplace(id, rendered);
    return rendered;
  }

  bool was_seen(const std::string& key) const { return seen_.contains(key); }

  bool is_passed_over(std::string_view key) const {
    return std::ranges::find(passed_over_, key) != passed_over_.end();
  }

  void report_removed() {
    if (counts_hold_ && seen_in_base_ == base_.files.size()) return;
    for (const auto& [key, file] : base_.files) {
      if (!was_seen(key) && !is_passed_over(key)) scan_.changed.emplace(key, std::nullopt);
    }
  }

  void prune() {
    if (!counts_hold_ || seen_with_entry_ != stored_.files.size()) {
      std::erase_if(stored_.files, [&](const auto& item) {
        if (was_seen(item.first)) return false;
        index_.dirty_ = true;
        return true;
      });
    }
    // Both maps in key order: the base is walked alongside.
    auto in_base = base_.files.begin();
    std::erase_if(stored_.rendered_from, [&](const auto& item) {
      while (in_base != base_.files.end() && in_base->first < item.first) ++in_base;
      if (in_base != base_.files.end() && in_base->first == item.first) return false;
      if (was_seen(item.first)) return false;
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
  // Of the keys seen: how many the base has, and how many have an entry;
  // a key listed twice may have lost its entry since it was counted.
  std::size_t seen_in_base_ = 0;
  std::size_t seen_with_entry_ = 0;
  bool counts_hold_ = true;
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
