#include <cstdint>
#include <string>

#include "id_less.h"
#include "norle/engine/diff.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::Hash;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolId;
using protocol::SymbolKind;

// How one segment of the new list relates to the old list.
struct Match {
  enum class Kind : std::uint8_t { Kept, Renamed, MovedIn, New };
  Kind kind = Kind::New;
  // Kept: the shared id; Renamed: the old id; MovedIn: the id in its source.
  const SymbolId* id = nullptr;
  // MovedIn: the body hash of the source segment.
  const Hash* moved_hash = nullptr;
};

bool is_plain_leaf(const Segment& s) {
  return s.kind == protocol::SegmentKind::Symbol && s.children.empty();
}

// Whether two segments render the same text. Equal trees are told at once;
// otherwise the renderings are compared.
bool same_tree(const Segment& a, const Segment& b) {
  if (a.text != b.text || a.footer != b.footer || a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!same_tree(a.children[i], b.children[i])) return false;
  }
  return true;
}

bool same_rendering(const Segment& a, const Segment& b) {
  return same_tree(a, b) || a.render() == b.render();
}

// Whether replacing k >= 0 occurrences of `old_name` by `new_name` could
// turn `before` into `after` by length alone: a cheap test before the
// replacement itself.
bool rename_fits_length(std::string_view before, std::string_view after, std::string_view old_name,
                        std::string_view new_name) {
  const auto grown =
      static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size());
  const auto step =
      static_cast<std::int64_t>(new_name.size()) - static_cast<std::int64_t>(old_name.size());
  if (step == 0) return grown == 0;
  return grown % step == 0 && grown / step >= 0;
}

// The additions of one list waiting for the next kept segment or the end.
class Placement {
 public:
  Placement(std::string_view file, const std::optional<SymbolId>& parent,
            std::vector<Operation>& ops)
      : file_(file), parent_(parent), ops_(ops) {}

  void add(const Segment& segment) { segment.render_into(pending_); }

  // flush_pending_add: one SymbolAdd of all pending texts after the anchor.
  void flush() {
    if (pending_.empty()) return;
    ops_.push_back(Operation{Operation::SymbolAdd{parent_, std::string(file_), anchor_id(),
                                                  std::move(pending_), std::nullopt}});
    pending_.clear();
  }

  void stay(const SymbolId& id) {
    flush();
    anchor_ = &id;
  }

  void move(const SymbolId& id, const Hash& base_hash) {
    flush();
    ops_.push_back(
        Operation{Operation::SymbolMove{id, base_hash, std::string(file_), anchor_id()}});
  }

 private:
  std::optional<SymbolId> anchor_id() const {
    return anchor_ ? std::optional<SymbolId>(*anchor_) : std::nullopt;
  }

  std::string_view file_;
  const std::optional<SymbolId>& parent_;
  std::vector<Operation>& ops_;
  const SymbolId* anchor_ = nullptr;
  std::string pending_;
};

}  // namespace

void diff_segments(const std::vector<Segment>& old_list, const std::vector<Segment>& new_list,
                   std::string_view file, const std::optional<SymbolId>& parent,
                   const MovedOutIds& moved_out, const MovedIn& moved_in,
                   std::vector<Operation>& ops) {
  using K = Match::Kind;

  // A. Matching by id.
  std::map<const SymbolId*, std::size_t, IdLess> old_index;
  for (std::size_t j = 0; j < old_list.size(); ++j) {
    if (old_list[j].id) old_index.insert_or_assign(&*old_list[j].id, j);
  }
  std::set<const SymbolId*, IdLess> new_ids;
  for (const Segment& s : new_list) {
    if (s.id) new_ids.insert(&*s.id);
  }
  std::vector<Match> matches(new_list.size());
  for (std::size_t i = 0; i < new_list.size(); ++i) {
    const Segment& w = new_list[i];
    if (auto moved = moved_in.find(i); moved != moved_in.end()) {
      matches[i] = {K::MovedIn, &moved->second.id, &moved->second.body_hash};
    } else if (w.id && old_index.contains(&*w.id)) {
      matches[i] = {K::Kept, &*w.id, nullptr};
    }
  }
  std::vector<std::size_t> unmatched;
  for (std::size_t j = 0; j < old_list.size(); ++j) {
    const auto& id = old_list[j].id;
    if (!id || (!new_ids.contains(&*id) && !moved_out.contains(*id))) unmatched.push_back(j);
  }

  // B. Renames: an unmatched old leaf that reads exactly like a new one once
  // its short name is replaced by the new one's.
  std::vector<bool> taken(old_list.size(), false);
  if (!unmatched.empty()) {
    std::vector<std::string_view> old_names(old_list.size());
    for (std::size_t j : unmatched) {
      if (old_list[j].id) old_names[j] = symbol_leaf_name(old_list[j].id->qualified_path);
    }
    for (std::size_t i = 0; i < new_list.size(); ++i) {
      const Segment& w = new_list[i];
      if (matches[i].kind != K::New || !w.id || !is_plain_leaf(w) ||
          w.id->kind == SymbolKind::Import || w.id->kind == SymbolKind::Trivia) {
        continue;
      }
      const std::string_view new_name = symbol_leaf_name(w.id->qualified_path);
      for (std::size_t j : unmatched) {
        const Segment& o = old_list[j];
        if (!o.id || taken[j] || !is_plain_leaf(o) || o.id->kind != w.id->kind) continue;
        const std::string_view old_name = old_names[j];
        if (old_name == new_name || !rename_fits_length(o.text, w.text, old_name, new_name) ||
            replace_identifier(o.text, old_name, new_name) != w.text) {
          continue;
        }
        taken[j] = true;
        matches[i] = {K::Renamed, &*o.id, nullptr};
        break;
      }
    }
  }

  // C. Removals.
  for (std::size_t j : unmatched) {
    const Segment& o = old_list[j];
    if (taken[j] || !o.id) continue;
    ops.push_back(Operation{Operation::SymbolRemove{*o.id, o.content_hash(), std::nullopt}});
  }

  auto old_of = [&](const SymbolId* id) -> std::size_t {
    const auto found = old_index.find(id);
    NORLE_CHECK_MSG(found != old_index.end(), "no entry found for key");
    return found->second;
  };

  // D. Renames and edits, each container's edit followed by its children's.
  for (std::size_t i = 0; i < new_list.size(); ++i) {
    const Segment& w = new_list[i];
    const Match& m = matches[i];
    if (m.kind == K::Renamed) {
      NORLE_CHECK_MSG(w.id.has_value(), "renamed has id");
      const Segment& o = old_list[old_of(m.id)];
      ops.push_back(Operation{
          Operation::SymbolRename{*m.id, o.compute_body_hash(),
                                  std::string(symbol_leaf_name(w.id->qualified_path)), w.text}});
    } else if (m.kind == K::Kept) {
      const Segment& o = old_list[old_of(m.id)];
      if (same_rendering(o, w)) continue;
      if (!o.children.empty() && !w.children.empty()) {
        if (o.text != w.text || o.footer != w.footer) {
          ops.push_back(Operation{
              Operation::SymbolEdit{*m.id, o.compute_body_hash(), w.text, w.footer, std::nullopt}});
        }
        diff_segments(o.children, w.children, file, *m.id, moved_out, {}, ops);
      } else {
        ops.push_back(Operation{Operation::SymbolEdit{*m.id, o.content_hash(), w.render(),
                                                      std::nullopt, std::nullopt}});
      }
    }
  }

  // E. Order: the kept and renamed segments on one longest run of increasing
  // old positions stay; the others moved.
  std::vector<std::size_t> ordered;  // new positions
  std::vector<std::uint64_t> old_positions;
  for (std::size_t i = 0; i < new_list.size(); ++i) {
    if (matches[i].kind == K::Kept || matches[i].kind == K::Renamed) {
      ordered.push_back(i);
      old_positions.push_back(old_of(matches[i].id));
    }
  }
  const std::vector<bool> stays = longest_increasing_subsequence(old_positions);
  std::vector<bool> in_place(new_list.size(), false);
  for (std::size_t k = 0; k < ordered.size(); ++k) in_place[ordered[k]] = stays[k];

  // F. Placement in the new order.
  Placement placement(file, parent, ops);
  for (std::size_t i = 0; i < new_list.size(); ++i) {
    const Segment& w = new_list[i];
    const Match& m = matches[i];
    switch (m.kind) {
      case K::New:
        placement.add(w);
        break;
      case K::Kept:
      case K::Renamed:
        if (in_place[i]) {
          placement.stay(*m.id);
        } else {
          const Segment& o = old_list[old_of(m.id)];
          const Hash hash = !w.children.empty() && !o.children.empty()
                                ? w.compute_body_hash()
                                : protocol::hash_normalized_text(w.render());
          placement.move(*m.id, hash);
        }
        break;
      case K::MovedIn:
        placement.move(*m.id, *m.moved_hash);
        break;
    }
  }
  placement.flush();
}

}  // namespace norle::engine
