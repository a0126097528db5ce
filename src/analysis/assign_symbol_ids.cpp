// The four passes that give every named segment its stable qualified path.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "norle/analysis/symbol_ids.h"
#include "statement_similarity.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SymbolKind;

constexpr std::string_view kStmt = "<stmt>";
constexpr double kMinStatementSimilarity = 0.5;

bool is_statement_name(std::string_view name) { return name.ends_with(kStmt); }

// (kind, name) for the by-name index, (kind, name, text) for the by-text
// index; the views point into the old entries.
struct EntryKey {
  SymbolKind kind;
  std::string_view name;
  std::string_view text;

  friend bool operator==(const EntryKey&, const EntryKey&) = default;
};

struct EntryKeyHash {
  std::size_t operator()(const EntryKey& key) const noexcept {
    std::hash<std::string_view> hash;
    std::size_t h = hash(key.name);
    h ^= hash(key.text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ (static_cast<std::size_t>(key.kind) * 0x100000001b3ULL);
  }
};

// Old entry numbers in increasing order. Entries once used stay used, so
// everything before `cursor` is known to be used.
struct Candidates {
  std::vector<std::size_t> olds;
  std::size_t cursor = 0;

  void skip_used(const std::vector<bool>& used) {
    while (cursor < olds.size() && used[olds[cursor]]) ++cursor;
  }
};

using Index = std::unordered_map<EntryKey, Candidates, EntryKeyHash>;

// Looks strings up by view.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>()(text);
  }
};

// The first listed old entry that is not used, now marked used.
std::optional<std::size_t> take_first_unused(Index& index, const EntryKey& key,
                                             std::vector<bool>& used) {
  auto found = index.find(key);
  if (found == index.end()) return std::nullopt;
  Candidates& candidates = found->second;
  candidates.skip_used(used);
  if (candidates.cursor == candidates.olds.size()) return std::nullopt;
  std::size_t old = candidates.olds[candidates.cursor++];
  used[old] = true;
  return old;
}

std::string decorate(std::string_view candidate, std::uint64_t n, bool statement) {
  std::string out;
  if (statement && candidate.ends_with('>')) {
    out.append(candidate.substr(0, candidate.size() - 1));
    out += '.';
    out += std::to_string(n);
    out += '>';
  } else {
    out.append(candidate);
    out += '.';
    out += std::to_string(n);
  }
  return out;
}

// Names are written into the segments as they are assigned: a pass reads
// the new names from the entries, and the fresh pass reads only those of
// segments not yet named.
class Assignment {
 public:
  Assignment(std::vector<Segment>& segments, const FileState* previous)
      : named_(named_segments(segments)), assigned_(named_.size(), false) {
    if (previous != nullptr)
      old_entries_ = flatten_segments(previous->segments, /*base_names=*/true);
    // Only matching against old entries reads the new entries.
    if (old_entries_.empty()) return;
    new_entries_ = flatten_segments(segments, /*base_names=*/false);
    previous_ids_ = carry_previous_ids(old_entries_, *previous);
    used_.assign(old_entries_.size(), false);
    old_words_.resize(old_entries_.size());
    for (std::size_t i = 0; i < old_entries_.size(); ++i) {
      const FlatEntry& old = old_entries_[i];
      by_name_[EntryKey{old.kind, old.name, {}}].olds.push_back(i);
      by_text_[EntryKey{old.kind, old.name, old.text}].olds.push_back(i);
    }
  }

  void run() {
    exact_pass();
    name_pass();
    statement_pass();
    fresh_pass();
  }

 private:
  void assign_old(std::size_t entry, std::size_t old) {
    named_[entry]->id->qualified_path = previous_ids_[old].qualified_path;
    assigned_[entry] = true;
  }

  void exact_pass() {
    if (old_entries_.empty()) return;
    for (std::size_t i = 0; i < new_entries_.size(); ++i) {
      const FlatEntry& entry = new_entries_[i];
      auto old = take_first_unused(by_text_, EntryKey{entry.kind, entry.name, entry.text}, used_);
      if (old) assign_old(i, *old);
    }
  }

  void name_pass() {
    if (old_entries_.empty()) return;
    for (std::size_t i = 0; i < new_entries_.size(); ++i) {
      const FlatEntry& entry = new_entries_[i];
      if (assigned_[i] || is_statement_name(entry.name)) continue;
      auto old = take_first_unused(by_name_, EntryKey{entry.kind, entry.name, {}}, used_);
      if (old) assign_old(i, *old);
    }
  }

  void statement_pass() {
    if (old_entries_.empty()) return;
    for (std::size_t i = 0; i < new_entries_.size(); ++i) {
      const FlatEntry& entry = new_entries_[i];
      if (assigned_[i] || !is_statement_name(entry.name)) continue;
      auto found = by_name_.find(EntryKey{entry.kind, entry.name, {}});
      if (found == by_name_.end()) continue;
      Candidates& candidates = found->second;
      candidates.skip_used(used_);
      WordCounts words = count_words(entry.text);
      std::optional<std::size_t> best;
      double best_score = 0.0;
      for (std::size_t c = candidates.cursor; c < candidates.olds.size(); ++c) {
        std::size_t old = candidates.olds[c];
        if (used_[old]) continue;
        double score = word_similarity(words, old_words(old));
        if (score < kMinStatementSimilarity) continue;
        if (!best || score > best_score) {
          best = old;
          best_score = score;
        }
      }
      if (best) {
        used_[*best] = true;
        assign_old(i, *best);
      }
    }
  }

  void fresh_pass() {
    // Views of the assigned names, whose strings are not written again.
    std::unordered_set<std::string_view> taken;
    taken.reserve(named_.size());
    for (std::size_t i = 0; i < named_.size(); ++i) {
      if (assigned_[i]) taken.insert(named_[i]->id->qualified_path);
    }
    // The number to decorate a candidate with next, kept once a candidate
    // had to be decorated: one not listed is tried plain, then with 2.
    std::unordered_map<std::string, std::uint64_t, StringHash, std::equal_to<>> counters;
    std::string built;
    for (std::size_t i = 0; i < named_.size(); ++i) {
      if (assigned_[i]) continue;
      Segment& segment = *named_[i];
      std::string& name = segment.id->qualified_path;
      bool statement = is_statement_name(name);
      std::string_view candidate = name;
      if (statement) {
        built.assign(candidate.substr(0, candidate.size() - kStmt.size()));
        built += "<stmt:";
        built += hash8(segment.body_hash);
        built += '>';
        candidate = built;
      } else if (taken.contains(candidate)) {
        built.assign(candidate);
        built += '#';
        built += hash8(segment.body_hash);
        candidate = built;
      }
      // Empty while the candidate itself is tried.
      std::string attempt;
      std::uint64_t counter = 2;
      auto counted = counters.find(candidate);
      if (counted != counters.end()) {
        attempt = decorate(candidate, counted->second, statement);
        counter = counted->second + 1;
      }
      while (taken.contains(attempt.empty() ? candidate : std::string_view(attempt))) {
        attempt = decorate(candidate, counter++, statement);
      }
      // The candidate may be a view of the name: counted before it is set.
      if (counted != counters.end()) {
        counted->second = counter;
      } else if (counter != 2) {
        counters.emplace(candidate, counter);
      }
      if (!attempt.empty()) {
        name = std::move(attempt);
      } else if (candidate.data() != name.data()) {
        name = candidate;
      }
      assigned_[i] = true;
      taken.insert(name);
    }
  }

  const WordCounts& old_words(std::size_t old) {
    if (!old_words_[old]) old_words_[old] = count_words(old_entries_[old].text);
    return *old_words_[old];
  }

  std::vector<Segment*> named_;
  std::vector<bool> assigned_;
  std::vector<FlatEntry> new_entries_;
  std::vector<FlatEntry> old_entries_;
  std::vector<protocol::SymbolId> previous_ids_;
  std::vector<bool> used_;
  std::vector<std::optional<WordCounts>> old_words_;
  Index by_name_;
  Index by_text_;
};

}  // namespace

void assign_symbol_ids(FileState& state, const FileState* previous) {
  Assignment(state.segments, previous).run();
}

}  // namespace norle::analysis
