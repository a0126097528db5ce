#include "norle/store/objects/packed_records.h"

#include <unordered_map>
#include <utility>

#include "norle/protocol/wire/pack.h"

namespace norle::store {

using protocol::FileState;
using protocol::PackedFileRecord;

struct PackedRecords::Kept {
  struct Entry {
    std::weak_ptr<const FileState> file;
    std::shared_ptr<const PackedFileRecord> record;
  };
  std::unordered_map<const FileState*, Entry> entries;
  // The records' held bytes and each entry's own.
  std::size_t bytes = 0;
};

namespace {

// What an entry takes beside its record: the map's node and bucket, the
// record's shared block.
constexpr std::size_t kEntryBytes = 96;

// True when both refer to the same control block.
bool same_owner(const std::weak_ptr<const FileState>& a,
                const std::shared_ptr<const FileState>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// What one write finds and keeps: the records of the last published set
// that its files reuse, and those it encodes, in key order within the
// bound.
class PackedRecords::OneWrite final : public protocol::PackedRecordMemo {
 public:
  OneWrite(std::shared_ptr<const Kept> last, std::size_t bytes_kept, std::size_t files)
      : last_(std::move(last)), bytes_kept_(bytes_kept), next_(std::make_shared<Kept>()) {
    next_->entries.reserve(files);
  }

  std::shared_ptr<const PackedFileRecord> find(
      const std::shared_ptr<const FileState>& file) override {
    // A file state shared under two keys is found in this write's own set.
    if (const Kept::Entry* kept = entry_of(*next_, file)) return kept->record;
    const Kept::Entry* last = last_ == nullptr ? nullptr : entry_of(*last_, file);
    if (last == nullptr) return nullptr;
    if (fits(last->record->held_bytes())) add(file, last->record);
    return last->record;
  }

  bool has_room(std::size_t record_bytes) const override { return fits(record_bytes); }

  void keep(const std::shared_ptr<const FileState>& file,
            std::shared_ptr<const PackedFileRecord> record) override {
    // A pointer without an owner cannot be told from another at the same
    // address: its record is never kept.
    if (same_owner(std::weak_ptr<const FileState>{}, file)) return;
    add(file, std::move(record));
  }

  std::shared_ptr<const Kept> take() { return std::move(next_); }

 private:
  static const Kept::Entry* entry_of(const Kept& kept,
                                     const std::shared_ptr<const FileState>& file) {
    const auto it = kept.entries.find(file.get());
    // The address alone is not enough: the file state it held may have died
    // and the memory been reused.
    if (it == kept.entries.end() || !same_owner(it->second.file, file)) return nullptr;
    return &it->second;
  }

  bool fits(std::size_t bytes) const { return next_->bytes + bytes + kEntryBytes <= bytes_kept_; }

  void add(const std::shared_ptr<const FileState>& file,
           std::shared_ptr<const PackedFileRecord> record) {
    next_->bytes += record->held_bytes() + kEntryBytes;
    next_->entries.insert_or_assign(file.get(), Kept::Entry{file, std::move(record)});
  }

  const std::shared_ptr<const Kept> last_;
  const std::size_t bytes_kept_;
  std::shared_ptr<Kept> next_;
};

base::Status PackedRecords::write_state_pack(const protocol::WorkstreamState& state,
                                             const base::ByteSink& sink) {
  std::shared_ptr<const Kept> last;
  {
    std::lock_guard lock(mutex_);
    last = kept_;
  }
  OneWrite write(std::move(last), bytes_kept_, state.files.size());
  const base::Status written = protocol::write_state_pack_to(state, write, sink);
  std::shared_ptr<const Kept> published = write.take();
  {
    std::lock_guard lock(mutex_);
    kept_.swap(published);
  }
  // The records no longer kept are freed here, after the lock.
  return written;
}

void PackedRecords::clear() {
  std::shared_ptr<const Kept> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(kept_);
  }
}

std::size_t PackedRecords::size() const {
  std::lock_guard lock(mutex_);
  return kept_ == nullptr ? 0 : kept_->entries.size();
}

std::size_t PackedRecords::held_bytes() const {
  std::lock_guard lock(mutex_);
  return kept_ == nullptr ? 0 : kept_->bytes;
}

}  // namespace norle::store
