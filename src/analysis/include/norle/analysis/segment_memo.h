// The segment memo: segment_file's results, kept process-wide, so that one
// text is parsed once however often the state builders, the diff and the
// application of operations ask for it, whatever previous version each
// matches its ids against.
//
// What segment_file reads, besides a previous state that renders the text
// (reused as it is, without the memo): the text; the language; for language
// None whether the path is a JSON path; for TypeScript whether it is a
// JavaScript path (parsed again as TSX after errors); the previous state's
// segments, whose symbol ids carry over; and the path, which only names the
// file, as the state's path and in every id. Only the naming of the
// segments (assign_symbol_ids) reads the previous state: everything before
// it, the parse and the cut, depends on the text, the language and the two
// path tests alone.
//
// So the memo keeps two kinds of entry. A text's entry, keyed by the text's
// hash, the language and the two path tests, holds the plain names its
// segments were cut with and one result made from it: a result for another
// previous state is that result copied with its plain names put back, then
// named against that state, with no parse. A result's entry adds the
// previous state's file hash to the key and answers with the very result.
// Both answer for every path: under another file name a result is copied
// and re-rooted there, which is what segmenting there gives. A withheld
// previous state gives no result entry (its file hash is its mark's, not
// its segments').
//
// Results are shared and never change. Entries hold their result weakly:
// they answer while anything (a state, a caller) holds it. The most
// recently used results are also held by the memo itself, up to a budget
// of bytes; one larger than a quarter of the budget only weakly. Entries
// whose result is gone are dropped when their count reaches a threshold
// (as in FileHashMemo) and on clear().
//
// Thread-safe: one lock, held for a look-up or an insertion, never while a
// text is segmented, named or hashed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "norle/analysis/language.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::analysis {

struct PlainSegmentation;

class SegmentMemo {
 public:
  static constexpr std::size_t kDefaultKeptBytes = std::size_t{256} << 20;
  static constexpr std::size_t kMinThreshold = 0x10000;

  explicit SegmentMemo(std::size_t kept_bytes = kDefaultKeptBytes) : budget_(kept_bytes) {}
  SegmentMemo(const SegmentMemo&) = delete;
  SegmentMemo& operator=(const SegmentMemo&) = delete;

  // The process-wide memo, created on first use and never destroyed.
  static SegmentMemo& global();

  // segment_file(path, content, language, previous), shared. `content_hash`
  // (its plain BLAKE3, when the caller has it) and `previous_hash` (the
  // previous state's file hash) save hashing them again.
  std::shared_ptr<const protocol::FileState> segment(
      std::string_view path, std::string_view content, Language language,
      const protocol::FileState* previous, const std::optional<protocol::Hash>& content_hash = {},
      const std::optional<protocol::Hash>& previous_hash = {});

  // What segment() gives, with no previous state, for a text whose plain
  // BLAKE3 is `content_hash`, while the memo answers for it; null otherwise.
  std::shared_ptr<const protocol::FileState> find_text(std::string_view path, Language language,
                                                       const protocol::Hash& content_hash);

  // Drops every entry and every result held.
  void clear();

  // Result entries, answering or not.
  std::size_t size() const;
  // The bytes of the results the memo holds itself.
  std::size_t kept_bytes() const;
  // Texts segmented (parsed) so far, as against named from a segmentation
  // the memo had.
  std::size_t texts_segmented() const { return texts_segmented_.load(); }

 private:
  struct TextKey {
    protocol::Hash content;
    Language language;
    bool json_path;
    bool javascript_path;

    friend bool operator==(const TextKey&, const TextKey&) = default;
  };
  struct Key {
    TextKey text;
    protocol::Hash previous;  // zero without a previous state
    bool has_previous;

    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const TextKey& key) const noexcept;
    std::size_t operator()(const Key& key) const noexcept;
  };
  // What naming needs of a text's segmentation besides a result made from
  // it (defined with the memo's code).
  struct PlainNames;
  struct Text {
    std::weak_ptr<const protocol::FileState> named;  // a result made from the text
    std::shared_ptr<const PlainNames> plain;
  };
  struct Kept {
    const Key* key;
    std::shared_ptr<const protocol::FileState> file;
    std::size_t bytes;
  };
  struct Entry {
    std::weak_ptr<const protocol::FileState> file;
    std::size_t bytes = 0;
    std::optional<std::list<Kept>::iterator> kept;
  };
  using Entries = std::unordered_map<Key, Entry, KeyHash>;
  using Texts = std::unordered_map<TextKey, Text, KeyHash>;

  static TextKey text_key_of(std::string_view path, Language language,
                             const protocol::Hash& content);
  // The entry's result under `path`'s file name; null without one.
  std::shared_ptr<const protocol::FileState> answer(const Key& key, std::string_view path);
  std::shared_ptr<const protocol::FileState> find(const Key& key);
  // The text's plain segmentation under `path`'s file name, from a result
  // made from it; none while the memo has none.
  std::optional<PlainSegmentation> plain_from_memo(const TextKey& text, std::string_view path);
  // `plain` named against `previous`, remembered as made from the text.
  // `cut` holds the plain names when `plain` was segmented just now.
  std::shared_ptr<const protocol::FileState> name_and_remember(
      const TextKey& text, PlainSegmentation plain, const protocol::FileState* previous,
      std::shared_ptr<const PlainNames> cut);
  void insert(const Key& key, const std::shared_ptr<const protocol::FileState>& file,
              std::size_t bytes);
  // With the mutex held: holds the entry's result, most recent first, and
  // lets go of the least recent ones past the budget.
  void keep_locked(Entries::iterator entry, std::shared_ptr<const protocol::FileState> file);
  void drop_dead_locked();

  const std::size_t budget_;
  mutable std::mutex mutex_;
  Entries entries_;
  Texts texts_;
  std::list<Kept> kept_;  // most recently used first
  std::size_t kept_bytes_ = 0;
  std::size_t threshold_ = kMinThreshold;
  std::atomic<std::size_t> texts_segmented_{0};
};

// The bytes a file state takes in memory, about: its strings and segments.
std::size_t file_state_bytes(const protocol::FileState& state);

}  // namespace norle::analysis
