#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "id_less.h"
#include "norle/analysis/segment_file.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/diff.h"
#include "norle/engine/tree.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "state_build_internal.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Hash;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolId;
using protocol::SymbolKind;
using protocol::WorkstreamState;
using SharedFile = std::shared_ptr<const FileState>;

// A file of the new tree, given by its bytes or, for a binary file, by its
// blob (`known`), with the base's file at the same key (null when the base
// has none).
struct NewFile {
  std::string_view key;
  SharedFile state;
  std::string_view bytes;
  const KnownFile* known;
  const SharedFile* base;
};

// A changed file present on both sides.
struct ChangedFile {
  std::string_view key;
  const SharedFile* base;
  const NewFile* next;
};

bool is_text_file(const FileState& file) {
  return (file.status == FileStatus::Parsed || file.status == FileStatus::ParsedWithErrors) &&
         !file.blob && !file.withheld;
}

// A top-level leaf symbol that may have moved to another file.
bool is_move_candidate(const Segment& s) {
  return s.kind == protocol::SegmentKind::Symbol && s.children.empty() && s.id &&
         s.id->kind != SymbolKind::Import;
}

using IdSet = std::set<const SymbolId*, IdLess>;

IdSet ids_of(const std::vector<Segment>& segments) {
  IdSet ids;
  for (const Segment& s : segments) {
    if (s.id) ids.insert(&*s.id);
  }
  return ids;
}

// Leaf symbols cut from one changed text file and pasted with the very same
// text into another: each text that left exactly one file once and arrived
// in exactly one other file once.
void find_cross_file_moves(const std::vector<ChangedFile>& changed, MovedOutIds& moved_out,
                           std::map<std::string_view, MovedIn>& moved_in) {
  struct Removed {
    std::string_view key;
    const Segment* segment;
  };
  struct Added {
    std::string_view key;
    std::size_t position;
  };
  std::map<std::string_view, std::vector<Removed>> removed;
  std::map<std::string_view, std::vector<Added>> added;
  for (const ChangedFile& c : changed) {
    const auto& before = (*c.base)->segments;
    const auto& after = c.next->state->segments;
    const IdSet before_ids = ids_of(before);
    const IdSet after_ids = ids_of(after);
    for (const Segment& s : before) {
      if (is_move_candidate(s) && !after_ids.contains(&*s.id)) {
        removed[s.text].push_back({c.key, &s});
      }
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
      const Segment& s = after[i];
      if (is_move_candidate(s) && !before_ids.contains(&*s.id)) {
        added[s.text].push_back({c.key, i});
      }
    }
  }
  for (const auto& [text, from] : removed) {
    const auto to = added.find(text);
    if (from.size() != 1 || to == added.end() || to->second.size() != 1) continue;
    if (from.front().key == to->second.front().key) continue;
    const Segment& source = *from.front().segment;
    moved_in[to->second.front().key].emplace(to->second.front().position,
                                             MovedInSymbol{*source.id, source.compute_body_hash()});
    moved_out.insert(*source.id);
  }
}

// The FileCreate of bytes stored as `blob`.
Operation file_create(std::string_view key, const Hash& blob) {
  return Operation{Operation::FileCreate{std::string(key), "", blob, std::nullopt}};
}

Operation delete_file(const std::string& key, const SharedFile& base_file) {
  return Operation{Operation::FileDelete{key, protocol::file_hash_cached(base_file)}};
}

// diff_states over canonical keys and the binary files `blobs` (keys apart
// from theirs), compared by their blobs; and the known files, which the
// base lacks and no moved file continues, created from their blobs.
base::Result<std::vector<Operation>> diff_canonical(const WorkstreamState& base,
                                                    const ContentViews& canonical,
                                                    const KnownFiles& blobs,
                                                    const KnownFiles& known, const FileMoves& moves,
                                                    const ObjectStore& store) {
  // The new tree's files in key order, the binary ones among them.
  std::vector<NewFile> next;
  next.reserve(canonical.size() + blobs.size());
  auto blob_at = blobs.begin();
  for (const auto& [key, bytes] : canonical) {
    for (; blob_at != blobs.end() && blob_at->first < key; ++blob_at) {
      next.push_back({blob_at->first, blob_at->second.state, {}, &blob_at->second, nullptr});
    }
    next.push_back({key, nullptr, bytes, nullptr, nullptr});
  }
  for (; blob_at != blobs.end(); ++blob_at) {
    next.push_back({blob_at->first, blob_at->second.state, {}, &blob_at->second, nullptr});
  }
  // New file states, sharing the base's where nothing changed; base files
  // passed over on the way are gone from the new tree.
  std::vector<const SharedFile*> priors;
  priors.reserve(next.size());
  std::vector<const protocol::StateFiles::value_type*> deleted;
  static const SharedFile kNoFile;
  auto base_at = base.files.begin();
  for (NewFile& file : next) {
    for (; base_at != base.files.end() && base_at->first < file.key; ++base_at) {
      deleted.push_back(&*base_at);
    }
    const SharedFile* prior = &kNoFile;
    if (base_at != base.files.end() && base_at->first == file.key) {
      file.base = prior = &base_at->second;
      ++base_at;
    } else if (auto moved = moves.find(file.key); moved != moves.end()) {
      prior = &base.files.at(moved->second);
    }
    priors.push_back(prior);
  }
  for (; base_at != base.files.end(); ++base_at) deleted.push_back(&*base_at);
  // Segmenting is the costly part: on the pool, the first error in key
  // order failing the diff as it would one file after another.
  std::vector<base::Result<SharedFile>> made =
      platform::parallel_map(next.size(), [&](std::size_t i) -> base::Result<SharedFile> {
        if (next[i].known) return next[i].state;
        return shared_file_state(*priors[i], next[i].key, next[i].bytes, store);
      });
  for (std::size_t i = 0; i < next.size(); ++i) next[i].state = NORLE_TRY(std::move(made[i]));

  std::vector<ChangedFile> changed;
  for (const NewFile& file : next) {
    if (file.base && file.state != *file.base &&
        file.state->hash() != protocol::file_hash_cached(*file.base)) {
      changed.push_back({file.key, file.base, &file});
    }
  }

  std::vector<Operation> ops;
  for (const auto& [to, from] : moves) ops.push_back(Operation{Operation::FileMove{from, to}});
  std::set<std::string_view> moved_from;
  for (const auto& [to, from] : moves) moved_from.insert(from);
  std::erase_if(deleted, [&](const auto* entry) { return moved_from.contains(entry->first); });

  std::vector<ChangedFile> text_changed;
  for (const ChangedFile& c : changed) {
    if (is_text_file(**c.base) && is_text_file(*c.next->state)) text_changed.push_back(c);
  }
  MovedOutIds moved_out;
  std::map<std::string_view, MovedIn> moved_in;
  find_cross_file_moves(text_changed, moved_out, moved_in);

  static const MovedIn kNoneMovedIn;
  for (const ChangedFile& c : changed) {
    const FileState& before = **c.base;
    const FileState& after = *c.next->state;
    if (is_text_file(before) && is_text_file(after)) {
      const auto arrived = moved_in.find(c.key);
      diff_segments(before.segments, after.segments, c.key, std::nullopt, moved_out,
                    arrived == moved_in.end() ? kNoneMovedIn : arrived->second, ops);
    } else if (before.status == FileStatus::Binary || after.status == FileStatus::Binary ||
               before.withheld) {
      ops.push_back(delete_file(std::string(c.key), *c.base));
      ops.push_back(file_create(c.key, c.next->known
                                           ? c.next->known->content
                                           : NORLE_TRY(store_blob(c.next->bytes, store))));
    } else {
      NORLE_CHECK_MSG(!c.next->known && analysis::is_text_content(c.next->bytes), "text file");
      ops.push_back(Operation{
          Operation::SymbolEdit{file_symbol_id(c.key), protocol::file_hash_cached(*c.base),
                                std::string(c.next->bytes), std::nullopt, std::nullopt}});
    }
  }

  for (const auto* entry : deleted) ops.push_back(delete_file(entry->first, entry->second));
  std::vector<const NewFile*> created;
  for (const NewFile& file : next) {
    if (!file.base && !moves.contains(file.key)) created.push_back(&file);
  }
  std::vector<base::Result<Hash>> stored =
      platform::parallel_map(created.size(), [&](std::size_t i) -> base::Result<Hash> {
        if (created[i]->known) return created[i]->known->content;
        return store_blob(created[i]->bytes, store);
      });
  // Creations in key order, the known files' among them.
  auto known_at = known.begin();
  for (std::size_t i = 0; i < created.size(); ++i) {
    for (; known_at != known.end() && known_at->first < created[i]->key; ++known_at) {
      ops.push_back(file_create(known_at->first, known_at->second.content));
    }
    ops.push_back(file_create(created[i]->key, NORLE_TRY(std::move(stored[i]))));
  }
  for (; known_at != known.end(); ++known_at) {
    ops.push_back(file_create(known_at->first, known_at->second.content));
  }
  return ops;
}

base::Result<std::vector<Operation>> diff_canonical(const WorkstreamState& base,
                                                    const ContentViews& canonical,
                                                    const ObjectStore& store) {
  const FileMoves moves = NORLE_TRY(detect_file_moves(base, canonical, store));
  return diff_canonical(base, canonical, {}, {}, moves, store);
}

}  // namespace

base::Result<std::vector<Operation>> diff_states(const WorkstreamState& base,
                                                 const Contents& contents,
                                                 const ObjectStore& store) {
  return diff_canonical(base, NORLE_TRY(canonical_file_keys(contents)), store);
}

base::Result<std::vector<Operation>> diff_views(const WorkstreamState& base,
                                                const ContentViews& contents,
                                                const ObjectStore& store) {
  return diff_canonical(base, NORLE_TRY(canonical_file_keys(contents)), store);
}

base::Result<std::vector<Operation>> diff_views(const WorkstreamState& base,
                                                const ContentViews& contents,
                                                const KnownFiles& known, const ObjectStore& store) {
  if (known.empty()) return diff_views(base, contents, store);
  ContentViews canonical = NORLE_TRY(canonical_file_keys(contents));
  // A known file the base holds, or one that continues a moved base file,
  // is compared by its bytes, or by its blob when it is binary; the rest
  // are created from their blobs.
  std::list<std::string> rendered;
  KnownFiles others;
  KnownFiles blobs;
  const KnownFiles* created = &known;
  const auto compared = [&](std::string_view key) -> base::Status {
    if (created == &known) {
      others = known;
      created = &others;
    }
    const auto entry = others.find(key);
    if (is_blob_file(*entry->second.state)) {
      blobs.insert(*entry);
    } else {
      rendered.push_back(NORLE_TRY(file_bytes(*entry->second.state, store)));
      NORLE_CHECK_MSG(canonical.emplace(std::string(key), rendered.back()).second,
                      "known files lie apart from the contents");
    }
    others.erase(entry);
    return base::ok_status();
  };
  auto base_at = base.files.begin();
  for (const auto& [key, file] : known) {
    if (seek_key(base_at, base.files.end(), key)) NORLE_TRY(compared(key));
  }
  // Moves are found among every file of the new tree the base lacks.
  KnownFiles arrived = *created;
  arrived.insert(blobs.begin(), blobs.end());
  const FileMoves moves = NORLE_TRY(detect_file_moves(base, canonical, store, arrived));
  for (const auto& [to, from] : moves) {
    if (created->contains(to)) NORLE_TRY(compared(to));
  }
  return diff_canonical(base, canonical, blobs, *created, moves, store);
}

}  // namespace norle::engine
