// Taking one symbol, or a whole file, from disk into a view of contents.
#include <string>
#include <vector>

#include "norle/analysis/symbol_ids.h"
#include "norle/engine/state_build.h"
#include "norle/engine/tree.h"
#include "norle/store/checkout/symbol_merge.h"

namespace norle::store {
namespace {

namespace p = protocol;
using Segments = std::vector<p::Segment>;

// Given in place of a symbol name, this selects the whole file, so it never reaches the symbol
// search.
constexpr std::string_view kWholeFile = "<file>";

bool split_into_symbols(const p::FileState& file) {
  return file.status != p::FileStatus::Opaque && file.status != p::FileStatus::Unparseable &&
         file.status != p::FileStatus::Binary;
}

// The position in `list` of the direct child whose id is `id`.
std::optional<std::size_t> child_index(const Segments& list, const p::SymbolId& id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A segment without an id never matches.
    if (list[i].id == id) return i;
  }
  return std::nullopt;
}

// Inserts the disk's new symbol `id` into the view's tree: into the view's
// copy of its parent on disk, after the nearest preceding sibling on disk
// that the view's parent also holds.
base::Status insert_new_symbol(Segments& view, const Segments& disk, const p::SymbolId& id,
                               std::string_view name) {
  // The id must come from this same disk tree, as the path is used unchecked. A path lists child
  // positions from the top: {2, 1} is the second child of the third top-level segment, and its
  // parent is {2}.
  const engine::IndexPath at_disk = *engine::find_symbol_path(disk, id);
  const engine::IndexPath parent_on_disk(at_disk.begin(), at_disk.end() - 1);
  // An empty parent path means a top-level symbol, which goes straight into the file's own list.
  Segments* into = &view;
  if (!parent_on_disk.empty()) {
    const p::Segment& parent = engine::segment_at_path(disk, parent_on_disk);
    std::optional<engine::IndexPath> in_view;
    // A parent without an id cannot be matched between the two trees and is refused like one the
    // view lacks.
    if (parent.id) in_view = engine::find_symbol_path(view, *parent.id);
    if (!in_view) {
      return base::Error("the scope of '" + std::string(name) +
                         "' is new too; add its enclosing symbol or the whole file");
    }
    into = &engine::children_at_path(view, *in_view);
  }
  const Segments& siblings = engine::children_at_path(disk, parent_on_disk);
  std::optional<std::size_t> after;
  // Walks backwards from the symbol: at position 3 it tries 2, 1 and 0, and stops at the first
  // sibling the view has too.
  for (std::size_t i = at_disk.back(); i-- > 0 && !after;) {
    if (siblings[i].id) after = child_index(*into, *siblings[i].id);
  }
  std::size_t position = 0;
  // A sibling found at 4 in the view puts the symbol at 5. With none found it goes first, though
  // still below leading trivia, so that text stays at the top.
  if (after) {
    position = *after + 1;
  } else if (!into->empty() && into->front().kind == p::SegmentKind::Trivia) {
    position = 1;
  }
  into->insert(into->begin() + static_cast<std::ptrdiff_t>(position), siblings[at_disk.back()]);
  return base::ok_status();
}

}  // namespace

// An exact qualified path wins over a leaf name. A leaf name counts only when a single symbol has
// it; with two or more the answer is nullopt rather than a guess.
std::optional<p::SymbolId> find_symbol(const Segments& segments, std::string_view name) {
  const p::SymbolId* exact = nullptr;
  const p::SymbolId* by_leaf = nullptr;
  std::size_t leaf_matches = 0;
  for (const p::Segment& top : segments) {
    top.walk([&](const p::Segment& s) {
      // The walk itself goes on after an exact match, so the remaining visits return at once and
      // the first match is kept.
      if (!s.id || exact) return;
      if (s.id->qualified_path == name) {
        exact = &*s.id;
      } else if (engine::symbol_leaf_name(s.id->qualified_path) == name) {
        by_leaf = &*s.id;
        ++leaf_matches;
      }
    });
  }
  if (exact) return *exact;
  if (leaf_matches == 1) return *by_leaf;
  return std::nullopt;
}

// Changes only `view`, and only as the last step: each error return leaves it as it was. For a
// symbol, the view's text is split into segments, one segment is replaced, removed or inserted to
// match the disk, and the tree is rendered back to text.
base::Status resolve_add_target(const engine::ObjectStore& store, const p::WorkstreamState& base,
                                engine::Contents& view, const engine::Contents& disk,
                                std::string_view path, std::string_view name) {
  const auto on_disk = disk.find(path);
  // The view takes over the disk's content, or drops the file when the disk no longer has it. A
  // path in neither place is accepted and changes nothing.
  if (name == kWholeFile) {
    if (on_disk != disk.end()) {
      view.insert_or_assign(std::string(path), on_disk->second);
    } else if (const auto in_view = view.find(path); in_view != view.end()) {
      view.erase(in_view);
    }
    return base::ok_status();
  }
  const auto in_view = view.find(path);
  if (in_view == view.end()) {
    return base::Error("'" + std::string(path) +
                       "' is not in your view yet; add the whole file with 'norle add " +
                       std::string(path) + "'.");
  }
  // View and disk contents are both read against the same base file, because insert_new_symbol
  // compares ids across the two trees. A file new since the base has no previous state.
  const auto previous_it = base.files.find(path);
  const p::FileState* previous =
      previous_it == base.files.end() ? nullptr : previous_it->second.get();
  p::FileState file =
      NORLE_TRY(engine::file_state_from_content(previous, path, in_view->second, store));
  std::optional<p::FileState> disk_file;
  if (on_disk != disk.end()) {
    disk_file = NORLE_TRY(engine::file_state_from_content(previous, path, on_disk->second, store));
  }
  if (!split_into_symbols(file)) {
    return base::Error("'" + std::string(path) +
                       "' is not split into symbols (opaque, binary or unparseable); add the "
                       "whole file instead.");
  }
  // The name is looked up on each side separately. Found on both, the symbol is replaced; in the
  // view only, it is removed; on disk only, it is inserted.
  const std::optional<p::SymbolId> view_id = find_symbol(file.segments, name);
  const std::optional<p::SymbolId> disk_id =
      disk_file ? find_symbol(disk_file->segments, name) : std::nullopt;
  if (!view_id && !disk_id) {
    return base::Error("symbol '" + std::string(name) + "' not found in '" + std::string(path) +
                       "' (on disk or in your view)");
  }
  if (view_id) {
    const engine::IndexPath at = *engine::find_symbol_path(file.segments, *view_id);
    const engine::IndexPath parent(at.begin(), at.end() - 1);
    Segments& siblings = engine::children_at_path(file.segments, parent);
    if (disk_id) {
      // The whole segment is swapped, nested symbols included, but it keeps the view's position
      // even if it has moved on disk.
      siblings[at.back()] = engine::segment_at_path(
          disk_file->segments, *engine::find_symbol_path(disk_file->segments, *disk_id));
    } else {
      siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(at.back()));
    }
  } else {
    // Here disk_id is set, and therefore disk_file too, since the case of neither side having the
    // symbol has returned above.
    NORLE_TRY(insert_new_symbol(file.segments, disk_file->segments, *disk_id, name));
  }
  in_view->second = file.render();
  return base::ok_status();
}

}  // namespace norle::store
