#include "norle/store/objects/last_state_pack.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "norle/platform/files.h"

namespace norle::store {

namespace fs = std::filesystem;
using protocol::FileState;
using protocol::PackEntry;

struct LastStatePack::Noted {
  struct Entry {
    std::weak_ptr<const FileState> file;
    std::string key;
    PackEntry place;
  };

  fs::path path;
  platform::FileInfo file;
  std::vector<std::string_view> names;
  // A file state shared under several keys has an entry for each.
  std::unordered_multimap<const FileState*, Entry> entries;
};

namespace {

// True when both refer to the same control block.
bool same_owner(const std::weak_ptr<const FileState>& a,
                const std::shared_ptr<const FileState>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Whether the file is the one examined after the write: the same inode,
// size and times.
bool same_file(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_seconds == b.modified_seconds && a.modified_nanos == b.modified_nanos &&
         a.changed_seconds == b.changed_seconds && a.changed_nanos == b.changed_nanos;
}

}  // namespace

// The noted pack as the writer reads it: opened at the first read, and
// refused from then on unless it is still the file noted.
class LastStatePack::Prior final : public protocol::PriorPack {
 public:
  explicit Prior(const Noted& noted) : noted_(noted) {}

  const std::vector<std::string_view>& names() const override { return noted_.names; }

  const PackEntry* find(std::string_view key,
                        const std::shared_ptr<const FileState>& file) const override {
    const auto [first, last] = noted_.entries.equal_range(file.get());
    for (auto it = first; it != last; ++it) {
      // The address alone is not enough: the file state it held may have
      // died and the memory been reused.
      if (it->second.key == key && same_owner(it->second.file, file)) return &it->second.place;
    }
    return nullptr;
  }

  base::Result<std::string_view> read(std::uint64_t at, std::uint64_t size) override {
    if (file_ == nullptr) {
      file_ = NORLE_TRY(platform::files().open(noted_.path, platform::OpenFor::Read));
      const platform::FileInfo now = NORLE_TRY(file_->info());
      if (!same_file(now, noted_.file)) return base::Error(noted_.path.string() + " changed");
    }
    bytes_ = NORLE_TRY(file_->read_at(at, size));
    return std::string_view(bytes_);
  }

 private:
  const Noted& noted_;
  std::unique_ptr<platform::File> file_;
  std::string bytes_;
};

base::Status LastStatePack::write(const protocol::WorkstreamState& state,
                                  const base::ByteSink& sink, protocol::WrittenPack& written) {
  std::shared_ptr<const Noted> noted;
  {
    std::lock_guard lock(mutex_);
    noted = noted_;
  }
  if (noted == nullptr) return protocol::write_state_pack_to(state, nullptr, written, sink);
  Prior prior(*noted);
  return protocol::write_state_pack_to(state, &prior, written, sink);
}

void LastStatePack::note(const fs::path& path, const protocol::WorkstreamState& state,
                         protocol::WrittenPack written) {
  base::Result<platform::FileInfo> file = platform::files().info(path);
  auto noted = std::make_shared<Noted>();
  if (file.ok()) {
    noted->path = path;
    noted->file = *file;
    noted->names = std::move(written.names);
    noted->entries.reserve(state.files.size());
    auto place = written.entries.begin();
    for (const auto& [key, shared] : state.files) {
      // A pointer without an owner cannot be told from another at the same
      // address: its entry is never known.
      if (!same_owner(std::weak_ptr<const FileState>{}, shared)) {
        noted->entries.emplace(shared.get(), Noted::Entry{shared, key, std::move(*place)});
      }
      ++place;
    }
  }
  std::shared_ptr<const Noted> dropped = file.ok() ? std::move(noted) : nullptr;
  {
    std::lock_guard lock(mutex_);
    noted_.swap(dropped);
  }
  // What was kept before is freed here, after the lock.
}

void LastStatePack::clear() {
  std::shared_ptr<const Noted> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(noted_);
  }
}

std::size_t LastStatePack::size() const {
  std::lock_guard lock(mutex_);
  return noted_ == nullptr ? 0 : noted_->entries.size();
}

}  // namespace norle::store
