/*
 * Finds who changed given symbols, and how, by walking a workstream's history from its newest
 * entry backwards. For each entry it compares the hashes of the symbols' files before and after,
 * loads the files only where these differ, then compares the versions of the symbols.
 * HistoryLookup does the reading and remembers the results, failures included, for the length of
 * one search. Something unreadable costs only the changes that depend on it and marks the result
 * incomplete. A separate helper drops anchors with repeated labels.
 */
#include "norle/store/local/symbol_history.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "norle/engine/symbol_versions.h"
#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/objects/state_objects.h"

namespace norle::store {

using protocol::FileState;
using protocol::Hash;
using protocol::SymbolId;
using protocol::local::NorledEntry;

namespace {

// A file's hash in a state: present, absent, or unknown when the state
// cannot be read.
struct FileHash {
  // Unknown is the default, so returning {} reports a state that could not be read and cannot be
  // mistaken for a missing file.
  enum class Is { Present, Absent, Unknown } is = Is::Unknown;
  Hash hash;
};

// A file's state in a state: `file` is null when the state lacks the file;
// `failed` when it could not be read.
struct FileLookup {
  // Null has two meanings, so `failed` must be looked at before a null file is taken as absent.
  std::shared_ptr<const FileState> file;
  bool failed = false;
};

// What is known of one state: the whole of it when it is at hand, else
// its manifest; neither when it cannot be read.
struct StateParts {
  SharedState whole;
  std::optional<protocol::ManifestFiles> manifest;
};

// What one call of symbols_changed_since has read, each thing once.
class HistoryLookup {
 public:
  // Keeps references only, so the backend and the repository must outlive the lookup.
  HistoryLookup(const RepoBackend& backend, const Repo& repo) : backend_(backend), repo_(repo) {}

  // A hash from a whole state is compared with one from a manifest whenever the two sides of an
  // entry were read differently, so both ways must give the same hash for the same file.
  FileHash file_hash(const Hash& state, const std::string& path) {
    const StateParts& parts = parts_of(state);
    if (parts.whole) {
      const auto file = parts.whole->files.find(path);
      if (file == parts.whole->files.end()) return {FileHash::Is::Absent, {}};
      return {FileHash::Is::Present, protocol::file_hash_cached(file->second)};
    }
    if (!parts.manifest) return {};
    const auto file = parts.manifest->find(path);
    if (file == parts.manifest->end()) return {FileHash::Is::Absent, {}};
    return {FileHash::Is::Present, file->second};
  }

  // Uses the whole state when there is one. Otherwise it takes the file's hash from the manifest
  // and loads that one file, which spares reading the rest of the state.
  FileLookup file_state(const Hash& state, const std::string& path) {
    if (const SharedState& whole = parts_of(state).whole) {
      const auto file = whole->files.find(path);
      return {file == whole->files.end() ? nullptr : file->second, false};
    }
    const FileHash h = file_hash(state, path);
    if (h.is == FileHash::Is::Unknown) return {nullptr, true};
    if (h.is == FileHash::Is::Absent) return {nullptr, false};
    // Keyed by content, so a file that stays the same over many states is loaded once. A failed
    // load is stored as null and not tried again.
    auto it = files_.find(h.hash);
    if (it == files_.end()) it = files_.emplace(h.hash, load_file(state, path, h.hash)).first;
    // An absent file has already returned above, so null can only mean a failed load here.
    return {it->second, it->second == nullptr};
  }

  // The changeset's author and agent, none when it cannot be read.
  const std::optional<engine::ChangeAuthor>& author_of(const Hash& changeset) {
    // The empty entry goes in before the read, so a changeset that cannot be read is asked for
    // once. The returned reference stays valid, because an unordered_map does not move its
    // elements when it grows.
    const auto [it, inserted] = authors_.try_emplace(changeset);
    std::optional<engine::ChangeAuthor>& author = it->second;
    if (!inserted) return author;
    if (base::Result<protocol::Changeset> read = backend_.read_changeset(changeset); read.ok()) {
      author.emplace(std::move(read->author), std::nullopt);
      if (read->agent) author->agent = std::move(read->agent->name);
    }
    return author;
  }

 private:
  // Callers hold the reference while other states are added; the map's elements stay where they
  // are.
  const StateParts& parts_of(const Hash& state) {
    auto it = states_.find(state);
    if (it == states_.end()) it = states_.emplace(state, load_parts(state)).first;
    return it->second;
  }

  // A stored state that is not cached is read by its manifest alone; one
  // the store lacks comes whole from the backend.
  StateParts load_parts(const Hash& state) const {
    // The cheapest source comes first: the state cache, then the manifest, then a full read
    // through the backend.
    if (SharedState cached = repo_.state_cache().find(state)) return {std::move(cached), {}};
    if (has_state(repo_, state)) {
      base::Result<protocol::ManifestFiles> files = state_manifest(repo_, state);
      // A stored state with an unreadable manifest is given up as unknown; the backend is not
      // asked for it.
      if (!files.ok()) return {};
      return {nullptr, std::move(*files)};
    }
    base::Result<SharedState> loaded = backend_.read_state(state);
    if (!loaded.ok()) return {};
    return {std::move(*loaded), {}};
  }

  std::shared_ptr<const FileState> load_file(const Hash& state, const std::string& path,
                                             const Hash& id) const {
    // When the file's own object cannot be loaded, the file is looked for once more through its
    // state, with the backend supplying that state if needed.
    if (base::Result<FileState> object = load_file_object(repo_, path, id); object.ok())
      return std::make_shared<const FileState>(std::move(*object));
    const ReadState read_state = [this](const Hash& s) { return backend_.read_state(s); };
    base::Result<std::shared_ptr<const FileState>> in_state =
        file_in_state(repo_, read_state, state, path);
    return in_state.ok() ? std::move(*in_state) : nullptr;
  }

  const RepoBackend& backend_;
  const Repo& repo_;
  std::unordered_map<Hash, StateParts> states_;
  std::unordered_map<Hash, std::shared_ptr<const FileState>> files_;
  std::unordered_map<Hash, std::optional<engine::ChangeAuthor>> authors_;
};

// Two missing versions are the same and one missing version is a change, which is how added and
// removed symbols are noticed. Otherwise the `whole` values decide.
bool same_version(const std::optional<engine::SeenVersion>& a,
                  const std::optional<engine::SeenVersion>& b) {
  if (!a || !b) return !a && !b;
  return a->whole == b->whole;
}

}  // namespace

// The changes of each symbol come newest first, at most `limit` of them. Reaching `limit` or the
// search depth does not by itself make the result incomplete; unreadable data does, and so does a
// `stop` state that was not met.
ChangedSymbols symbols_changed_since(const RepoBackend& backend, const Repo& repo,
                                     std::span<const NorledEntry> history,
                                     const std::set<SymbolId>& symbols,
                                     const std::optional<Hash>& stop, std::size_t limit) {
  ChangedSymbols result;
  if (symbols.empty()) return result;
  // Several symbols may share a file, and the set makes each entry compare that file once.
  std::set<std::string, std::less<>> files;
  for (const SymbolId& symbol : symbols) files.insert(symbol.file);

  HistoryLookup lookup(backend, repo);
  // A symbol without changes has no key in the result and counts as zero.
  const auto full = [&](const SymbolId& symbol) {
    const auto it = result.changes.find(symbol);
    return (it == result.changes.end() ? 0 : it->second.size()) >= limit;
  };
  bool stopped = false;
  // A longer history is cut, not refused: with 100 entries and a depth of 64, indices 99 down to
  // 36 are visited.
  const std::size_t depth = std::min(history.size(), kHistorySearchDepth);
  for (std::size_t walked = 0; walked < depth && !stopped; ++walked) {
    const NorledEntry& entry = history[history.size() - 1 - walked];
    // This entry led to the stop state, so it and everything older lie before the span asked for
    // and are not examined.
    if (stop && entry.state_after == *stop) {
      stopped = true;
      break;
    }
    for (const std::string& file : files) {
      const FileHash before = lookup.file_hash(entry.state_before, file);
      const FileHash after = lookup.file_hash(entry.state_after, file);
      if (before.is == FileHash::Is::Unknown || after.is == FileHash::Is::Unknown) {
        result.complete = false;
        continue;
      }
      // Two absent files both carry the default hash, so they count as unchanged. This test spares
      // loading files for entries that did not touch them.
      if (before.is == after.is && before.hash == after.hash) continue;
      const FileLookup file_before = lookup.file_state(entry.state_before, file);
      const FileLookup file_after = lookup.file_state(entry.state_after, file);
      if (file_before.failed || file_after.failed) {
        result.complete = false;
        continue;
      }
      for (const SymbolId& symbol : symbols) {
        // A full symbol is passed over while the others go on collecting.
        if (symbol.file != file || full(symbol)) continue;
        std::optional<engine::SeenVersion> version_before =
            engine::symbol_version(file_before.file.get(), symbol);
        std::optional<engine::SeenVersion> version_after =
            engine::symbol_version(file_after.file.get(), symbol);
        if (same_version(version_before, version_after)) continue;
        // Read only after a change is certain, so an unreadable changeset does no harm to a search
        // for symbols it left alone.
        const std::optional<engine::ChangeAuthor>& author = lookup.author_of(entry.changeset);
        if (!author) {
          result.complete = false;
          continue;
        }
        // The key is created by the first change found, so a symbol without changes does not
        // appear in the map.
        result.changes[symbol].push_back(engine::HistoryChange{
            *author, entry.changeset, std::move(version_before), std::move(version_after)});
      }
    }
    // Checked after the comparison, because an entry that starts from the stop state is itself a
    // change since then. The check at the top covers a history whose newest entry ends in that
    // state.
    if (stop && entry.state_before == *stop) stopped = true;
    if (std::all_of(symbols.begin(), symbols.end(), full)) break;
  }
  // This also covers a walk that ended early, because all symbols were full or the depth was used
  // up, before it met the stop state.
  if (stop && !stopped) result.complete = false;
  return result;
}

std::vector<protocol::Anchor> dedupe_symbols_by_label(std::vector<protocol::Anchor> records) {
  std::unordered_set<std::string> seen;
  // insert() reports false for a label seen before, so later repeats go and the first stays:
  // labels x, y, x leave the first x and y, in that order.
  std::erase_if(
      records, [&](const protocol::Anchor& record) { return !seen.insert(record.label()).second; });
  return records;
}

}  // namespace norle::store
