/*
 * Keeps the checkout's disk index in memory and in its JSON file, and records which workstream and
 * head a path was rendered from and which of its symbols are held. A change marks the index dirty,
 * and saving a clean index does nothing. The bytes of the file as last loaded or saved stay with
 * the index: a save compares against them, and a clean index hands itself and them to a slot of
 * the process when destroyed. The next load takes it from there if the file still holds those
 * bytes, and parses the file otherwise.
 */
#include "norle/store/checkout/disk_index.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "norle/json/json.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/repo.h"

namespace norle::store {
namespace {

// The index this process last loaded or saved, while no DiskIndex holds
// it: a large index is read from its bytes at a cost many times that of
// reading them.
struct KeptIndex {
  std::filesystem::path path;
  std::shared_ptr<const std::string> bytes;
  Stored stored;
};

// One slot behind a lock: keeping an index drops the one kept before, whatever its path. Taking
// moves the index out, so two loads never share it.
class KeptIndexes {
 public:
  static KeptIndexes& get() {
    // Never destroyed: an index may be dropped on a thread still running
    // at exit.
    static KeptIndexes* kept = new KeptIndexes;
    return *kept;
  }

  void keep(KeptIndex index) {
    std::lock_guard lock(mutex_);
    kept_ = std::move(index);
  }

  // The kept index of `path` when it was read from or saved as `bytes`.
  std::optional<KeptIndex> take(const std::filesystem::path& path, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // The whole content is compared, not size or time, so a file rewritten in place is noticed. On
    // a mismatch the kept index stays where it is.
    if (!kept_ || kept_->path != path || *kept_->bytes != bytes) return std::nullopt;
    std::optional<KeptIndex> taken = std::move(kept_);
    // Moving out of an optional leaves it engaged with an emptied value. Without the reset the
    // next take would look through a null `bytes`.
    kept_.reset();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::optional<KeptIndex> kept_;
};

}  // namespace

DiskIndex::~DiskIndex() {
  // A dirty index no longer matches its bytes and must not be loaded again, and one with no bytes
  // has nothing a later load could compare with.
  if (dirty_ || file_bytes_ == nullptr) return;
  KeptIndexes::get().keep({std::move(path_), std::move(file_bytes_), std::move(stored_)});
}

const RenderedFrom* DiskIndex::rendered_from_of(std::string_view path) const {
  auto it = stored_.rendered_from.find(path);
  return it == stored_.rendered_from.end() ? nullptr : &it->second;
}

void DiskIndex::note_rendered(const protocol::Hash& file_state, const protocol::Hash& rendered) {
  // An entry already there wins, even over a different hash, and leaves the index clean.
  if (stored_.rendered.emplace(file_state, rendered).second) dirty_ = true;
}

void DiskIndex::set_rendered_from(std::string_view path, std::string_view workstream,
                                  const protocol::Hash& head) {
  auto it = stored_.rendered_from.find(path);
  if (it == stored_.rendered_from.end()) {
    stored_.rendered_from.emplace(std::string(path),
                                  RenderedFrom{std::string(workstream), head, {}});
    dirty_ = true;
    return;
  }
  RenderedFrom& record = it->second;
  // Within one workstream only the head moves and the held symbols stay. For another workstream
  // the record starts over without them. Setting what is already recorded does not make the index
  // dirty.
  if (record.workstream == workstream) {
    if (record.head == head) return;
    record.head = head;
  } else {
    record.workstream.assign(workstream);
    record.head = head;
    record.held.clear();
  }
  dirty_ = true;
}

void DiskIndex::ensure_rendered_from(std::string_view path, std::string_view workstream,
                                     const protocol::Hash& head) {
  if (stored_.rendered_from.contains(path)) return;
  stored_.rendered_from.emplace(std::string(path), RenderedFrom{std::string(workstream), head, {}});
  dirty_ = true;
}

// Needs a record of the path, and does nothing without one. The first hold on a symbol stays with
// its details, so holding it again does not renew them.
void DiskIndex::hold_symbol(std::string_view path, std::string_view qualified_path,
                            HeldSymbol held) {
  auto it = stored_.rendered_from.find(path);
  if (it == stored_.rendered_from.end()) return;
  HeldSymbols& holds = it->second.held;
  if (holds.contains(qualified_path)) return;
  holds.emplace(std::string(qualified_path), std::move(held));
  dirty_ = true;
}

void DiskIndex::release_held_symbols(std::string_view path,
                                     std::optional<std::string_view> qualified_path) {
  auto it = stored_.rendered_from.find(path);
  if (it == stored_.rendered_from.end()) return;
  HeldSymbols& holds = it->second.held;
  // No name means all the path's holds. Releasing what is not held leaves the index clean.
  if (!qualified_path) {
    if (holds.empty()) return;
    holds.clear();
    dirty_ = true;
    return;
  }
  auto hold = holds.find(*qualified_path);
  if (hold == holds.end()) return;
  holds.erase(hold);
  dirty_ = true;
}

std::vector<HeldSymbolAt> DiskIndex::held_files_of(std::string_view workstream) const {
  std::vector<HeldSymbolAt> out;
  for (const auto& [path, record] : stored_.rendered_from) {
    if (record.workstream != workstream) continue;
    for (const auto& [qualified_path, held] : record.held) {
      out.push_back({path, qualified_path, held});
    }
  }
  return out;
}

DiskIndex load_disk_index(const Repo& repo) {
  std::filesystem::path path = repo.dir() / "cache" / "disk-index.json";
  base::Result<std::optional<std::string>> bytes = read_file_if_exists(path);
  // An unreadable or absent file gives an empty index with no bytes, so nothing is compared at its
  // first save.
  if (!bytes.ok() || !bytes->has_value()) return DiskIndex(std::move(path));
  if (std::optional<KeptIndex> kept = KeptIndexes::get().take(path, **bytes)) {
    DiskIndex index(std::move(path), std::move(kept->stored));
    index.file_bytes_ = std::move(kept->bytes);
    return index;
  }
  base::Result<Stored> stored = parse_record<Stored>(path, **bytes);
  // The damaged bytes are not kept. The index starts clean, so the file is replaced once a change
  // is saved.
  if (!stored.ok()) return DiskIndex(std::move(path));
  DiskIndex index(std::move(path), std::move(stored).value());
  // The bytes are moved only after the parse has finished with them.
  index.file_bytes_ = std::make_shared<const std::string>(std::move(**bytes));
  return index;
}

base::Status save_disk_index(DiskIndex& index) {
  if (!index.dirty_) return base::ok_status();
  std::string bytes;
  bytes.reserve(128);
  json::to_compact(index.stored_, bytes);
  // Changes undone since the load leave the file as it is.
  if (index.file_bytes_ != nullptr && *index.file_bytes_ == bytes) {
    index.dirty_ = false;
    return base::ok_status();
  }
  // A failed write returns here with the index still dirty and its old bytes in place, so a later
  // save tries again.
  NORLE_TRY(write_atomic(index.path_, bytes));
  index.dirty_ = false;
  index.file_bytes_ = std::make_shared<const std::string>(std::move(bytes));
  return base::ok_status();
}

NORLE_JSON_DEFINE(Entry);
NORLE_JSON_DEFINE(HeldSymbol);
NORLE_JSON_DEFINE(RenderedFrom);
NORLE_JSON_DEFINE(Stored);

}  // namespace norle::store
