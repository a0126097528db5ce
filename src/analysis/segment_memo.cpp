#include "norle/analysis/segment_memo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "norle/analysis/segment_file.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "segment_steps.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using SharedFile = std::shared_ptr<const FileState>;

// Made with its own allocation, apart from the control block, so that a
// weak reference left behind keeps only the control block.
SharedFile shared(FileState state) { return SharedFile(new FileState(std::move(state))); }

std::size_t segment_bytes(const Segment& segment) {
  std::size_t bytes = sizeof(Segment) + segment.text.capacity() + segment.footer.capacity() +
                      (segment.children.capacity() - segment.children.size()) * sizeof(Segment);
  if (segment.id) bytes += segment.id->file.capacity() + segment.id->qualified_path.capacity();
  return bytes;
}

}  // namespace

std::size_t file_state_bytes(const FileState& state) {
  std::size_t bytes = sizeof(FileState) + state.path.capacity() +
                      (state.segments.capacity() - state.segments.size()) * sizeof(Segment);
  std::vector<const std::vector<Segment>*> lists{&state.segments};
  while (!lists.empty()) {
    const std::vector<Segment>* list = lists.back();
    lists.pop_back();
    for (const Segment& segment : *list) {
      bytes += segment_bytes(segment);
      if (!segment.children.empty()) lists.push_back(&segment.children);
    }
  }
  return bytes;
}

std::size_t SegmentMemo::KeyHash::operator()(const Key& key) const noexcept {
  // The hashes are uniform already: a word of each, with the small fields.
  std::size_t content = 0;
  std::size_t previous = 0;
  std::memcpy(&content, key.content.bytes.data(), sizeof content);
  std::memcpy(&previous, key.previous.bytes.data(), sizeof previous);
  const std::size_t small = static_cast<std::size_t>(key.language) << 3 |
                            std::size_t{key.has_previous} << 2 | std::size_t{key.json_path} << 1 |
                            std::size_t{key.javascript_path};
  return content ^ (previous * 0x9e3779b97f4a7c15ULL) ^ (small * 0xff51afd7ed558ccdULL);
}

SegmentMemo& SegmentMemo::global() {
  // Never destroyed, so threads still running at exit can use it.
  static SegmentMemo* memo = new SegmentMemo;
  return *memo;
}

SharedFile SegmentMemo::segment(std::string_view path, std::string_view content, Language language,
                                const FileState* previous,
                                const std::optional<protocol::Hash>& content_hash,
                                const std::optional<protocol::Hash>& previous_hash) {
  if (!is_text_content(content)) return shared(segment_file(path, content, language, previous));
  if (reuses_previous(previous, content)) return shared(reused_state(path, *previous));
  if (previous && previous->withheld)
    return shared(segment_text(path, content, language, previous));

  protocol::Hash previous_key{};
  if (previous) previous_key = previous_hash ? *previous_hash : previous->hash();
  const Key key =
      key_of(path, language, content_hash ? *content_hash : protocol::hash_bytes(content), previous,
             previous_key);
  if (SharedFile found = answer(key, path)) return found;
  SharedFile made = shared(segment_text(path, content, language, previous));
  // Every state holding it will want its file hash: computed here, on the
  // thread that segmented it.
  protocol::file_hash_memo_put(made, made->hash());
  insert(key, made, file_state_bytes(*made));
  return made;
}

SharedFile SegmentMemo::find_text(std::string_view path, Language language,
                                  const protocol::Hash& content_hash) {
  return answer(key_of(path, language, content_hash, nullptr, protocol::Hash{}), path);
}

SegmentMemo::Key SegmentMemo::key_of(std::string_view path, Language language,
                                     const protocol::Hash& content,
                                     const protocol::FileState* previous,
                                     const protocol::Hash& previous_hash) {
  return Key{content,
             previous_hash,
             language,
             previous != nullptr,
             language == Language::None && is_json_path(path),
             retries_with_jsx(path, language)};
}

SharedFile SegmentMemo::answer(const Key& key, std::string_view path) {
  SharedFile found = find(key);
  if (!found) return nullptr;
  const std::string file = normalize_segment_path(path);
  if (found->path == file) return found;
  FileState moved = *found;
  reroot_ids(moved, file);
  return shared(std::move(moved));
}

SharedFile SegmentMemo::find(const Key& key) {
  std::lock_guard lock(mutex_);
  const auto entry = entries_.find(key);
  if (entry == entries_.end()) return nullptr;
  SharedFile file = entry->second.file.lock();
  if (!file) return nullptr;
  keep_locked(entry, file);
  return file;
}

void SegmentMemo::insert(const Key& key, const SharedFile& file, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  auto [entry, added] = entries_.try_emplace(key);
  if (!added && !entry->second.file.expired()) return;  // another thread's equal result
  entry->second.file = file;
  entry->second.bytes = bytes;
  keep_locked(entry, file);
  if (entries_.size() >= threshold_) drop_dead_locked();
}

void SegmentMemo::keep_locked(Entries::iterator entry, SharedFile file) {
  Entry& slot = entry->second;
  if (slot.kept) {
    kept_.splice(kept_.begin(), kept_, *slot.kept);
    return;
  }
  if (slot.bytes > budget_ / 4) return;
  kept_.push_front(Kept{&entry->first, std::move(file), slot.bytes});
  slot.kept = kept_.begin();
  kept_bytes_ += slot.bytes;
  while (kept_bytes_ > budget_) {
    Kept& oldest = kept_.back();
    kept_bytes_ -= oldest.bytes;
    entries_.find(*oldest.key)->second.kept.reset();
    kept_.pop_back();
  }
}

void SegmentMemo::drop_dead_locked() {
  std::erase_if(entries_, [](const auto& item) { return item.second.file.expired(); });
  threshold_ = std::max(kMinThreshold, 2 * entries_.size());
}

void SegmentMemo::clear() {
  std::list<Kept> kept;
  {
    std::lock_guard lock(mutex_);
    kept.swap(kept_);
    Entries().swap(entries_);
    kept_bytes_ = 0;
    threshold_ = kMinThreshold;
  }
  // The results are freed outside the lock.
}

std::size_t SegmentMemo::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t SegmentMemo::kept_bytes() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

}  // namespace norle::analysis
