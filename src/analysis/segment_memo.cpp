/*
 * Remembers segmentations so that equal text need not be cut again, for use from several threads.
 * Two maps share one mutex: entries_ is keyed by text and previous state, texts_ by the text
 * alone, with the names from before a previous state had its say. Both refer to results weakly,
 * while kept_ holds recently used ones strongly within a byte budget. A lookup tries entries_,
 * then rebuilds the plain cut from texts_, and then cuts. Cutting, naming and hashing run outside
 * the lock, so two threads may make the same result; the first live one stays.
 */
#include "norle/analysis/segment_memo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "norle/analysis/segment_file.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/base/error.h"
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

// Counts capacities, since that is what is allocated. Children in use are left to the caller's
// walk, and just the spare slots are added here: a capacity of 4 with 3 children adds one Segment.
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

namespace {

// The qualified path of every segment with an id, in pre-order.
std::vector<std::string> qualified_paths(const FileState& state) {
  std::vector<std::string> names;
  std::vector<const Segment*> open;
  // Pushed in reverse, so that the first segment comes off the stack first.
  for (auto top = state.segments.rbegin(); top != state.segments.rend(); ++top)
    open.push_back(&*top);
  while (!open.empty()) {
    const Segment* segment = open.back();
    open.pop_back();
    if (segment->id) names.push_back(segment->id->qualified_path);
    for (auto child = segment->children.rbegin(); child != segment->children.rend(); ++child) {
      open.push_back(&*child);
    }
  }
  return names;
}

// Sets the qualified path of every segment with an id, in pre-order, to
// the next of `names`.
void put_qualified_paths(FileState& state, const std::vector<std::string>& names) {
  // Names and segments are matched by position alone, so this walk must keep the same order as
  // qualified_paths.
  std::size_t next = 0;
  std::vector<Segment*> open;
  for (auto top = state.segments.rbegin(); top != state.segments.rend(); ++top)
    open.push_back(&*top);
  while (!open.empty()) {
    Segment* segment = open.back();
    open.pop_back();
    if (segment->id) {
      // Naming may change the text of an id but not which segments have one. A difference in count
      // stops here rather than shifting names onto the wrong segments.
      NORLE_CHECK_MSG(next < names.size(), "a plain name per id");
      segment->id->qualified_path = names[next++];
    }
    for (auto child = segment->children.rbegin(); child != segment->children.rend(); ++child) {
      open.push_back(&*child);
    }
  }
  NORLE_CHECK_MSG(next == names.size(), "a plain name per id");
}

}  // namespace

// What naming overwrites in a plain cut. Together with a named state of the same text it is enough
// to rebuild the plain cut, without holding a second copy of the text.
struct SegmentMemo::PlainNames {
  std::vector<std::string> names;
  PlainSegmentation::Naming naming;
};

std::size_t SegmentMemo::KeyHash::operator()(const TextKey& key) const noexcept {
  // The hash is uniform already: a word of it, with the small fields.
  std::size_t content = 0;
  std::memcpy(&content, key.content.bytes.data(), sizeof content);
  // Packs the small fields without overlap: the language from bit 2 up, then one bit per flag. A
  // language value of 3 with just javascript_path set gives 13.
  const std::size_t small = static_cast<std::size_t>(key.language) << 2 |
                            std::size_t{key.json_path} << 1 | std::size_t{key.javascript_path};
  return content ^ (small * 0xff51afd7ed558ccdULL);
}

std::size_t SegmentMemo::KeyHash::operator()(const Key& key) const noexcept {
  std::size_t previous = 0;
  std::memcpy(&previous, key.previous.bytes.data(), sizeof previous);
  return (*this)(key.text) ^ (previous * 0x9e3779b97f4a7c15ULL) ^ std::size_t{key.has_previous};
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
  // This case and the next need no cut, so they are answered without hashing the text or taking
  // the lock.
  if (!is_text_content(content)) return shared(segment_file(path, content, language, previous));
  if (reuses_previous(previous, content)) return shared(reused_state(path, *previous));

  // A hash passed in is not checked against the text. It must be the hash of `content`, or the
  // answer could belong to another text.
  const TextKey text =
      text_key_of(path, language, content_hash ? *content_hash : protocol::hash_bytes(content));
  std::optional<Key> key;
  // With a withheld previous state there is no key: the result is neither looked up nor stored in
  // entries_, though the plain cut may still come from texts_.
  if (!previous || !previous->withheld) {
    key =
        Key{text, previous ? (previous_hash ? *previous_hash : previous->hash()) : protocol::Hash{},
            previous != nullptr};
    if (SharedFile found = answer(*key, path)) return found;
  }
  std::optional<PlainSegmentation> plain = plain_from_memo(text, path);
  // Stays null when the plain cut came from the memo, which tells name_and_remember not to add a
  // new entry to texts_.
  std::shared_ptr<const PlainNames> cut;
  if (!plain) {
    plain = segment_plainly(path, content, language);
    ++texts_segmented_;
    // The names have to be copied now, because name_segments overwrites them in the state it is
    // given.
    cut = std::make_shared<const PlainNames>(
        PlainNames{qualified_paths(plain->state), plain->naming});
  }
  SharedFile made = name_and_remember(text, std::move(*plain), previous, std::move(cut));
  if (key) insert(*key, made, file_state_bytes(*made));
  return made;
}

// Answers from the memo alone, for a caller that has the hash but not the text. Null means that
// the text has to be segmented.
SharedFile SegmentMemo::find_text(std::string_view path, Language language,
                                  const protocol::Hash& content_hash) {
  const TextKey text = text_key_of(path, language, content_hash);
  // The same key that segment builds when it has no previous state, so the two share their
  // results.
  const Key key{text, protocol::Hash{}, false};
  if (SharedFile found = answer(key, path)) return found;
  std::optional<PlainSegmentation> plain = plain_from_memo(text, path);
  if (!plain) return nullptr;
  SharedFile made = name_and_remember(text, std::move(*plain), nullptr, nullptr);
  insert(key, made, file_state_bytes(*made));
  return made;
}

SegmentMemo::TextKey SegmentMemo::text_key_of(std::string_view path, Language language,
                                              const protocol::Hash& content) {
  // The path enters the key only through the two flags that affect the cut. Two JSON files with
  // the same text and Language::None share an entry, while a .txt file with that text does not.
  return TextKey{content, language, language == Language::None && is_json_path(path),
                 retries_with_jsx(path, language)};
}

std::optional<PlainSegmentation> SegmentMemo::plain_from_memo(const TextKey& text,
                                                              std::string_view path) {
  SharedFile named;
  std::shared_ptr<const PlainNames> plain;
  {
    std::lock_guard lock(mutex_);
    const auto found = texts_.find(text);
    if (found == texts_.end()) return std::nullopt;
    // The names alone are not enough: segments and text come from the named state, so once that is
    // gone the text must be cut again.
    named = found->second.named.lock();
    if (!named) return std::nullopt;
    plain = found->second.plain;
  }
  // The copy is made after the lock is released; `named` keeps the state alive meanwhile.
  PlainSegmentation out{*named, plain->naming};
  put_qualified_paths(out.state, plain->names);
  const std::string file = normalize_segment_path(path);
  if (out.state.path != file) reroot_ids(out.state, file);
  return out;
}

SharedFile SegmentMemo::name_and_remember(const TextKey& text, PlainSegmentation plain,
                                          const FileState* previous,
                                          std::shared_ptr<const PlainNames> cut) {
  SharedFile made = shared(name_segments(std::move(plain), previous));
  // Every state holding it will want its file hash: computed here, on the
  // thread that made it.
  protocol::file_hash_memo_put(made, made->hash());
  std::lock_guard lock(mutex_);
  // A new entry needs the names in `cut`. Without them the entry is looked up and may have been
  // dropped since, in which case nothing is stored; this way no entry is left without names.
  const auto entry = cut ? texts_.try_emplace(text).first : texts_.find(text);
  if (entry != texts_.end()) {
    if (!entry->second.plain) entry->second.plain = std::move(cut);
    // A live state stays in place. An expired one is replaced, which makes the stored names usable
    // again.
    if (entry->second.named.expired()) entry->second.named = made;
  }
  if (entries_.size() + texts_.size() >= threshold_) drop_dead_locked();
  return made;
}

SharedFile SegmentMemo::answer(const Key& key, std::string_view path) {
  SharedFile found = find(key);
  if (!found) return nullptr;
  const std::string file = normalize_segment_path(path);
  if (found->path == file) return found;
  // The stored state is shared and const, so another path gets its own re-rooted copy, which is
  // not stored.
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
  // A hit counts as use: it moves the result to the front of kept_, or takes it back in if it had
  // been pushed out.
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
  if (entries_.size() + texts_.size() >= threshold_) drop_dead_locked();
}

// The caller holds mutex_. Marks a result as the most recently used and lets go of the oldest ones
// until the budget holds.
void SegmentMemo::keep_locked(Entries::iterator entry, SharedFile file) {
  Entry& slot = entry->second;
  if (slot.kept) {
    // splice moves the node itself, so the iterator in slot.kept stays valid.
    kept_.splice(kept_.begin(), kept_, *slot.kept);
    return;
  }
  // A result over a quarter of the budget is remembered weakly only, so that one large file cannot
  // push out most of the others. With a budget of 100, a size of 25 is kept and 26 is not.
  if (slot.bytes > budget_ / 4) return;
  // The pointer to the key relies on the entry outliving its place in kept_. It does, since
  // drop_dead_locked erases expired entries and a kept one is held strongly.
  kept_.push_front(Kept{&entry->first, std::move(file), slot.bytes});
  slot.kept = kept_.begin();
  kept_bytes_ += slot.bytes;
  while (kept_bytes_ > budget_) {
    Kept& oldest = kept_.back();
    kept_bytes_ -= oldest.bytes;
    // The entry stays in the map without its strong reference, and can still answer while someone
    // else holds the result. The key is read before pop_back destroys the node that points to it.
    entries_.find(*oldest.key)->second.kept.reset();
    kept_.pop_back();
  }
}

void SegmentMemo::drop_dead_locked() {
  std::erase_if(entries_, [](const auto& item) { return item.second.file.expired(); });
  std::erase_if(texts_, [](const auto& item) { return item.second.named.expired(); });
  // The next sweep waits until the maps reach twice their live size, which spreads its cost over
  // the insertions: 1000 live entries give 2000, unless kMinThreshold is higher.
  threshold_ = std::max(kMinThreshold, 2 * (entries_.size() + texts_.size()));
}

void SegmentMemo::clear() {
  std::list<Kept> kept;
  {
    std::lock_guard lock(mutex_);
    kept.swap(kept_);
    // Swapping with an empty map gives up its storage as well, which clear() on the map need not
    // do.
    Entries().swap(entries_);
    Texts().swap(texts_);
    kept_bytes_ = 0;
    threshold_ = kMinThreshold;
  }
  // The results are freed outside the lock.
}

std::size_t SegmentMemo::size() const {
  std::lock_guard lock(mutex_);
  // Includes entries whose result has expired but has not been swept yet.
  return entries_.size();
}

std::size_t SegmentMemo::kept_bytes() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

}  // namespace norle::analysis
