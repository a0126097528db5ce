// changed_symbols_between: per path, the versions of both files merged in id
// order, with the positions of both files telling a removal that a new
// symbol replaced in place from a plain one.

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "id_less.h"
#include "norle/engine/symbol_versions.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "symbol_versions_internal.h"

namespace norle::engine {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SymbolId;

// Ids point into the file states compared; null stands for none.
struct Position {
  const SymbolId* parent = nullptr;
  const SymbolId* previous = nullptr;
  const SymbolId* next = nullptr;
};

// Orders nullable ids: none first, then by SymbolId order.
int compare_ids(const SymbolId* a, const SymbolId* b) {
  if (!a || !b) return (a != nullptr) - (b != nullptr);
  const auto order = *a <=> *b;
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

using Positions = std::map<const SymbolId*, Position, IdLess>;

// A parent with one neighbour of the symbol in it.
using Place = std::pair<const SymbolId*, const SymbolId*>;
struct PlaceLess {
  bool operator()(const Place& a, const Place& b) const {
    const int parent = compare_ids(a.first, b.first);
    return parent != 0 ? parent < 0 : compare_ids(a.second, b.second) < 0;
  }
};
using Places = std::set<Place, PlaceLess>;

bool is_positioned(const Segment& segment) {
  return segment.id && segment.kind != protocol::SegmentKind::Trivia;
}

// Records the named segments of `list` under `parent`, then walks the
// children of every segment with an id; a later record of an id replaces an
// earlier one.
void walk_positions(const std::vector<Segment>& list, const SymbolId* parent, Positions& out) {
  const SymbolId* previous = nullptr;
  const Segment* pending = nullptr;  // named, its next sibling not yet known
  for (const Segment& segment : list) {
    if (!is_positioned(segment)) continue;
    if (pending) {
      out.insert_or_assign(&*pending->id, Position{parent, previous, &*segment.id});
      previous = &*pending->id;
    }
    pending = &segment;
  }
  if (pending) out.insert_or_assign(&*pending->id, Position{parent, previous, nullptr});
  for (const Segment& segment : list) {
    if (segment.id) walk_positions(segment.children, &*segment.id, out);
  }
}

Positions positions_of(const FileState* file) {
  Positions positions;
  if (file) walk_positions(file->segments, nullptr, positions);
  return positions;
}

// Where the symbols added to the later file stand: by parent and previous
// sibling, and by parent and next sibling when there is one.
struct AddedPlaces {
  Places by_previous;
  Places by_next;

  bool holds(const Position& p) const {
    return by_previous.contains({p.parent, p.previous}) ||
           (p.next && by_next.contains({p.parent, p.next}));
  }
};

AddedPlaces added_places(const SymbolVersions& earlier, const SymbolVersions& later,
                         const Positions& later_positions) {
  AddedPlaces places;
  for (const auto& [id, version] : later) {
    if (earlier.contains(id)) continue;
    const auto position = later_positions.find(id);
    if (position == later_positions.end()) continue;
    const Position& p = position->second;
    places.by_previous.insert({p.parent, p.previous});
    if (p.next) places.by_next.insert({p.parent, p.next});
  }
  return places;
}

void changes_in_file(const std::shared_ptr<const FileState>* from,
                     const std::shared_ptr<const FileState>& to, std::vector<SymbolChange>& out) {
  const SymbolVersions earlier =
      from ? internal::symbol_versions(**from, protocol::file_hash_cached(*from))
           : SymbolVersions{};
  const SymbolVersions later = internal::symbol_versions(*to, protocol::file_hash_cached(to));
  const Positions earlier_positions = positions_of(from ? from->get() : nullptr);
  const Positions later_positions = positions_of(to.get());
  // Empty when nothing was added or no added symbol has a position.
  const AddedPlaces places = added_places(earlier, later, later_positions);

  auto e = earlier.begin();
  auto l = later.begin();
  while (e != earlier.end() || l != later.end()) {
    if (l == later.end() || (e != earlier.end() && e->first < l->first)) {
      const auto position = earlier_positions.find(e->first);
      const bool replaced = position != earlier_positions.end() && places.holds(position->second);
      out.push_back({e->first, e->second, std::nullopt, replaced});
      ++e;
    } else if (e == earlier.end() || l->first < e->first) {
      out.push_back({l->first, std::nullopt, l->second, false});
      ++l;
    } else {
      if (e->second.whole != l->second.whole) {
        out.push_back({e->first, e->second, l->second, false});
      }
      ++e;
      ++l;
    }
  }
}

}  // namespace

std::vector<SymbolChange> changed_symbols_between(const protocol::WorkstreamState& from,
                                                  const protocol::WorkstreamState& to,
                                                  const FileKeys& paths) {
  std::vector<SymbolChange> changes;
  for (const std::string& path : paths) {
    const auto later = to.files.find(path);
    if (later == to.files.end()) continue;
    const auto earlier = from.files.find(path);
    const std::shared_ptr<const FileState>* earlier_file =
        earlier == from.files.end() ? nullptr : &earlier->second;
    // One shared file state is one hash.
    if (earlier_file && earlier_file->get() == later->second.get()) continue;
    if (earlier_file &&
        protocol::file_hash_cached(*earlier_file) == protocol::file_hash_cached(later->second)) {
      continue;
    }
    changes_in_file(earlier_file, later->second, changes);
  }
  return changes;
}

}  // namespace norle::engine
