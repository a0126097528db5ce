// Finding in the target state what an operation made against the base
// addresses: the symbol, the text of an edit, the anchor of an insertion,
// and earlier additions of the same text.
#include <string>

#include "carry_support.h"
#include "norle/analysis/symbol_ids.h"
#include "norle/engine/carry.h"
#include "norle/engine/tree.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {

using protocol::FileState;
using protocol::Segment;
using protocol::SymbolId;
using protocol::WorkstreamState;

namespace {

// The ids of the segments of `file` (pre-order, every depth) that `accept`
// takes, up to two: enough to tell whether exactly one does.
template <class Accept>
std::vector<const SymbolId*> up_to_two(const FileState& file, Accept&& accept) {
  std::vector<const SymbolId*> found;
  // Segments without an id are passed over before `accept` runs, so callers may read `c.id->`
  // freely. The pointers lead into `file` and are good only while it lives.
  for (const Segment* s : file.flatten_segments()) {
    if (s->id && accept(*s) && (found.push_back(&*s->id), found.size() == 2)) break;
  }
  return found;
}

}  // namespace

// With `whole` the entire content must match. Without it only the body counts, but a segment with
// children never equals one without, even when their body hashes agree.
bool same_symbol_version(const Segment& a, const Segment& b, bool whole) {
  if (whole) return a.content_hash() == b.content_hash();
  return a.compute_body_hash() == b.compute_body_hash() && a.children.empty() == b.children.empty();
}

// Resolves `id` in steps: the file must exist in the target, then the same id with an unchanged
// version wins, and only then is a renumbered twin searched for. A failed search reports Changed
// if the id is still there and Missing if it is gone.
TargetResolution filter_carried_targets(const SymbolId& id, bool whole, const WorkstreamState& base,
                                        const WorkstreamState& target) {
  const FileState* in_target = file_at(target, id.file);
  if (in_target == nullptr) return {std::nullopt, CarryConflictReason::FileMissing};
  const Segment* s = segment_in(file_at(base, id.file), id);
  const Segment* t = in_target->find_segment(id);
  // With no base version there is nothing to compare against, so the id's presence in the target
  // is enough.
  if (s == nullptr)
    return t ? TargetResolution{id} : TargetResolution{std::nullopt, CarryConflictReason::Missing};
  if (t != nullptr && same_symbol_version(*s, *t, whole)) return {id};
  const TargetResolution unresolved{
      std::nullopt, t ? CarryConflictReason::Changed : CarryConflictReason::Missing};
  // An id that equals its own base form carries no decoration that could be renumbered, so it is
  // not looked for under another name.
  if (analysis::base_symbol_id(id.qualified_path) == id.qualified_path) return unresolved;

  // A renumbered twin: decorated, of the same kind, with the same content.
  const protocol::Hash content = s->content_hash();
  const auto twins = up_to_two(*in_target, [&](const Segment& c) {
    return c.id->kind == id.kind &&
           analysis::base_symbol_id(c.id->qualified_path) != c.id->qualified_path &&
           c.content_hash() == content;
  });
  // Two equal twins would make the choice arbitrary, so only a single match is followed.
  if (twins.size() == 1) return {*twins.front()};
  return unresolved;
}

CarriedEdit carry_edit_text(const SymbolId& old_id, const SymbolId& new_id, bool whole,
                            const protocol::Hash& base_hash, const std::string& new_text,
                            const WorkstreamState& base, const WorkstreamState& target) {
  const Segment* c = segment_in(file_at(base, old_id.file), old_id);
  const Segment* d = segment_in(file_at(target, new_id.file), new_id);
  if (c == nullptr || d == nullptr) return {base_hash, new_text};
  // The hash is taken from the target's segment, not the base's, so that the carried edit names
  // the version it will replace. It covers the same extent as `whole` asks for.
  const protocol::Hash carried_hash = whole ? d->content_hash() : d->compute_body_hash();
  const std::string_view edited_line = protocol::first_content_line(new_text);
  if (edited_line != protocol::first_content_line(c->text)) {
    // The edit changed the declaration itself.
    return {carried_hash, new_text};
  }
  // The edit kept B's declaration line: T's one wins.
  std::string text(protocol::first_content_line(d->text));
  // `edited_line` is a prefix of `new_text`, so its size is the offset where the rest begins. A
  // target line `fn f(a: u8, b: u8) {` thus replaces `fn f(a: u8) {` while the edited body stays
  // as it was.
  text.append(new_text, edited_line.size());
  return {carried_hash, std::move(text)};
}

std::optional<SymbolId> carry_insert_position(const SymbolId& anchor, const WorkstreamState& base,
                                              const WorkstreamState& target) {
  const FileState* in_target = file_at(target, anchor.file);
  if (in_target == nullptr) return std::nullopt;
  if (in_target->find_segment(anchor)) return anchor;
  const FileState* in_base = file_at(base, anchor.file);
  if (in_base == nullptr) return std::nullopt;
  if (const Segment* m = in_base->find_segment(anchor)) {
    // Unlike the twin search for edits, this one accepts a match of any kind or name, decorated or
    // not, because the anchor only marks a place.
    const protocol::Hash content = m->content_hash();
    const auto same =
        up_to_two(*in_target, [&](const Segment& c) { return c.content_hash() == content; });
    if (same.size() == 1) return *same.front();
  }
  const std::optional<IndexPath> path = find_symbol_path(in_base->segments, anchor);
  if (!path) return std::nullopt;
  const std::vector<Segment>& siblings =
      children_at_path(in_base->segments, IndexPath(path->begin(), path->end() - 1));
  // The nearest earlier sibling that T still holds.
  for (std::size_t i = path->back(); i-- > 0;) {
    // The walk starts just before the anchor and goes backwards: for index 2 it tries 1, then 0.
    // Siblings without an id are skipped, and the parent is not tried.
    const auto& id = siblings[i].id;
    if (id && in_target->find_segment(*id)) return *id;
  }
  return std::nullopt;
}

// Counts the start positions from which consecutive siblings, rendered together, normalize to
// `text`. `text` must already be normalized, since only the run is normalized here.
std::size_t count_text_runs(std::span<const Segment> siblings, std::string_view text) {
  std::size_t count = 0;
  std::string run;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    run.clear();
    for (std::size_t j = i; j < siblings.size(); ++j) {
      siblings[j].render_into(run);
      // Taken afresh after each append, because a growing `run` may move its buffer and leave an
      // older view dangling.
      const std::string_view normalized = protocol::normalize_for_hash(run);
      if (normalized == text) {
        ++count;
        // One start counts once, even if blank segments after it would give the same normalized
        // text again.
        break;
      }
      // A longer run cannot help once it is as long as `text` or has left its prefix. An empty
      // result means only blank segments so far, so the run goes on.
      if (normalized.size() >= text.size() ||
          (!normalized.empty() && !text.starts_with(normalized))) {
        break;
      }
    }
  }
  return count;
}

}  // namespace norle::engine
