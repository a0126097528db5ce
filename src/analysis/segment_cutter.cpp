/*
 * Cuts a range of source bytes into segments that follow one another without gaps, given the
 * syntax nodes of its items. The cutter walks the items with one running position: a segment
 * starts where the previous one ended, so comments and blank lines between items go to the later
 * item. An item with usable members becomes a container of head text, child segments and footer,
 * and the cutter calls itself for the children; otherwise the item is one leaf. Offsets are bytes,
 * and slices are checked before they are copied, so a bad range comes back as an error.
 */
#include "segment_cutter.h"

#include <algorithm>
#include <utility>

#include "comment_kinds.h"
#include "node_text.h"
#include "norle/analysis/segment_file.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;

// The end of the source counts as a boundary. Elsewhere the byte must not be a UTF-8 continuation
// byte: in `é` (C3 A9) offset 0 passes and offset 1 does not.
bool on_boundary(std::string_view source, std::uint32_t offset) {
  return offset == source.size() ||
         (offset < source.size() && (static_cast<unsigned char>(source[offset]) & 0xC0) != 0x80);
}

struct Members {
  std::vector<TSNode> nodes;
  bool body_has_error = false;
};

// The named items of the body within the inner bounds, then `following`.
Members container_members(const SegmentContext& context, const ContainerInfo& info,
                          std::span<const TSNode> following) {
  Members members;
  for_each_child(info.body, [&](TSNode child) {
    // Errors are noted before the filters below, so an unnamed or out-of-range child still marks
    // the body. Only direct children are looked at.
    if (is_error_or_missing(child)) members.body_has_error = true;
    if (!ts_node_is_named(child) || !is_item_node(child, context.language)) return;
    if (ts_node_start_byte(child) < info.inner_start) return;
    if (info.inner_end && ts_node_end_byte(child) > *info.inner_end) return;
    members.nodes.push_back(child);
  });
  members.nodes.insert(members.nodes.end(), following.begin(), following.end());
  return members;
}

// Joins the path so far to the container's own part, as in `A` and `Inner` to `A.Inner`. If one
// side has no prefix the other is used alone, so a container without one passes its parent's on.
std::optional<std::string> child_prefix(const CutParent& parent, const ContainerInfo& info) {
  if (!parent.prefix) return info.child_prefix;
  if (!info.child_prefix) return parent.prefix;
  return *parent.prefix + std::string(parent.separator) + *info.child_prefix;
}

// What an item's segment is before its text is cut.
struct Named {
  NodeClass c;
  SegmentKind kind;
  SymbolId id;
  std::optional<protocol::Hash> signature;
};

class Cutter {
 public:
  explicit Cutter(const SegmentContext& context) : context_(context) {}

  // Expects the items in source order. `end` in the result is where the last segment stopped;
  // bytes from there to `limit` are left to the caller, which for a container is the footer.
  base::Result<CutSegments> cut(std::span<const TSNode> items, std::uint32_t start,
                                std::uint32_t limit, const CutParent& parent) {
    CutSegments out;
    out.segments.reserve(items.size());
    std::uint32_t p = start;
    for (std::size_t i = 0; i < items.size(); ++i) {
      Named named = name_item(items[i], parent);
      // When this attempt gives no container, `named` is still intact and the item is cut below by
      // itself, with the remaining items as its siblings.
      if (named.c.container && named.c.container->takes_following_items && i + 1 < items.size()) {
        // The rest of the list goes into this container, or it is a leaf.
        std::span<const TSNode> following = items.subspan(i + 1);
        std::uint32_t segment_end = end_after(p, following.back(), limit);
        std::optional<Segment> container =
            NORLE_TRY(cut_container(named, following, p, segment_end, parent));
        if (container) {
          out.segments.push_back(std::move(*container));
          p = segment_end;
          break;
        }
      }
      std::uint32_t segment_start = p;
      p = end_after(p, items[i], limit);
      out.segments.push_back(NORLE_TRY(cut_item(named, segment_start, p, parent)));
    }
    out.end = p;
    return out;
  }

 private:
  // Where the segment of an item ending at `last`'s end, from `p`, ends.
  std::uint32_t end_after(std::uint32_t p, TSNode last, std::uint32_t limit) const {
    // The maximum keeps the position from moving back when a node ends before `p`; the minimum
    // keeps the segment inside the enclosing range.
    std::uint32_t e = std::max(p, ts_node_end_byte(last));
    return std::min(limit, segment_end_after(context_, e, limit));
  }

  // Builds the id from the parent's prefix, the separator and the name, as in `Foo::m`. Statements
  // share the name `<stmt>`, so sibling statements get equal paths at this stage, and they carry
  // no signature.
  Named name_item(TSNode item, const CutParent& parent) const {
    Named named{classify_top_level(context_, item, parent.member), SegmentKind::Statement, {}, {}};
    NodeClass& c = named.c;
    SymbolId& id = named.id;
    id = SymbolId{std::string(context_.path), {}, c.is_statement ? SymbolKind::Statement : c.kind};
    std::string_view name = c.is_statement ? std::string_view("<stmt>") : c.name;
    if (parent.prefix) {
      id.qualified_path.reserve(parent.prefix->size() + parent.separator.size() + name.size());
      id.qualified_path += *parent.prefix;
      id.qualified_path += parent.separator;
      id.qualified_path += name;
    } else if (c.is_statement) {
      id.qualified_path = name;
    } else {
      id.qualified_path = std::move(c.name);  // read nowhere after
    }
    if (!c.is_statement) {
      named.kind = SegmentKind::Symbol;
      named.signature = signature_hash(item, c.signature_end);
    }
    return named;
  }

  base::Result<Segment> cut_item(Named& named, std::uint32_t segment_start,
                                 std::uint32_t segment_end, const CutParent& parent) {
    if (named.c.container) {
      std::optional<Segment> container =
          NORLE_TRY(cut_container(named, {}, segment_start, segment_end, parent));
      if (container) return std::move(*container);
    }
    std::string text = NORLE_TRY(slice_source(context_.source, segment_start, segment_end));
    return Segment::new_leaf(named.kind, std::move(named.id), std::move(text), named.signature);
  }

  // The container segment, with `following` as further members, or none
  // when the node is to be a leaf; `named.id` is moved from only when a
  // segment is returned.
  base::Result<std::optional<Segment>> cut_container(Named& named,
                                                     std::span<const TSNode> following,
                                                     std::uint32_t segment_start,
                                                     std::uint32_t segment_end,
                                                     const CutParent& parent) {
    const ContainerInfo& info = *named.c.container;
    std::uint32_t inner_end = info.inner_end.value_or(segment_end);
    Members members = container_members(context_, info, following);
    // One error directly in the body turns the whole item into a leaf, instead of cutting around
    // the damage.
    if (members.nodes.empty() || members.body_has_error) return std::optional<Segment>();
    // The head runs past the opening brace to the end of its line if nothing but blanks and
    // comments follow. In `{ void n() {} }` it stops right after the brace.
    std::uint32_t head_end = segment_end_after(context_, info.inner_start, inner_end);
    // Head, members and footer must lie in this order inside the segment. If a bound is crossed
    // the item becomes a leaf, since the pieces would overlap or reach outside it.
    if (inner_end > segment_end || info.inner_start < segment_start ||
        ts_node_start_byte(members.nodes.front()) < std::max(info.inner_start, head_end) ||
        ts_node_end_byte(members.nodes.back()) > inner_end) {
      return std::optional<Segment>();
    }
    // Too deep nesting is an error, not a leaf, and it bounds the recursion between `cut` and
    // `cut_container`.
    if (parent.level + 1 > kMaxSegmentDepth) {
      return base::Error("segments nested deeper than " + std::to_string(kMaxSegmentDepth) +
                         " levels");
    }
    CutParent inner{child_prefix(parent, info), parent.separator, info.member, parent.level + 1};
    CutSegments children = NORLE_TRY(cut(members.nodes, head_end, inner_end, inner));
    std::string text = NORLE_TRY(slice_source(context_.source, segment_start, head_end));
    // The footer starts where the last child stopped, so it also picks up tokens no member owns,
    // such as the `;` after a TypeScript field.
    std::string footer = NORLE_TRY(slice_source(context_.source, children.end, segment_end));
    return std::optional<Segment>(
        Segment::new_container(named.kind, std::move(named.id), std::move(text),
                               std::move(children.segments), std::move(footer), named.signature));
  }

  // Hashes from the item's own start, which leaves out comments placed before it. The end is
  // clamped to the node: for an item at 10..40, an end of 25 hashes 10..25 and an end of 60 hashes
  // 10..40. The inner maximum keeps the bounds ordered, as std::clamp requires.
  protocol::Hash signature_hash(TSNode item, std::optional<std::uint32_t> signature_end) const {
    std::uint32_t start = ts_node_start_byte(item);
    std::uint32_t end = ts_node_end_byte(item);
    std::uint32_t stop = std::clamp(signature_end.value_or(end), start, std::max(start, end));
    stop = std::min<std::uint32_t>(stop, static_cast<std::uint32_t>(context_.source.size()));
    start = std::min(start, stop);
    return hash_normalized_whitespace(context_.source.substr(start, stop - start));
  }

  // Held by reference, so the context must outlive the cutter; cut_segments uses a temporary
  // cutter within one call.
  const SegmentContext& context_;
};

}  // namespace

base::Result<CutSegments> cut_segments(const SegmentContext& context, std::span<const TSNode> items,
                                       std::uint32_t start, std::uint32_t limit,
                                       const CutParent& parent) {
  return Cutter(context).cut(items, start, limit, parent);
}

// Extends `from` over trailing blanks and one-line comments to just past the line break. In `S;
// // x` plus a newline, from 2 the blanks lead to 4, the comment to 8, and the result is 9. If
// other code follows on the line, `from` comes back unchanged and the comments go to the next
// segment.
std::uint32_t segment_end_after(const SegmentContext& context, std::uint32_t from,
                                std::uint32_t limit) {
  std::string_view source = context.source;
  std::uint32_t q = from;
  while (true) {
    while (q < limit && (source[q] == '\t' || source[q] == '\f' || source[q] == ' ')) ++q;
    std::optional<CommentSpan> comment;
    if (q < limit) comment = context.comment_at(q);
    if (!comment || comment->end > limit) break;
    std::string_view text = source.substr(q, comment->end - q);
    bool ends_line = !text.empty() && text.back() == '\n';
    // Some comment nodes include their line break. It is removed, as one or two bytes, so that the
    // search below finds only breaks inside the comment.
    if (ends_line) text.remove_suffix(text.size() > 1 && text[text.size() - 2] == '\r' ? 2 : 1);
    // A comment over several lines is not taken; `q` still points at its start, so the function
    // ends by returning `from`.
    if (text.find('\n') != std::string_view::npos) break;
    if (ends_line) return comment->end;
    q = comment->end;
  }
  if (q >= limit) return limit;
  if (source[q] == '\n') return q + 1;
  if (source[q] == '\r' && q + 1 < limit && source[q + 1] == '\n') return q + 2;
  return from;
}

// Equal offsets on a boundary give an empty string, as for a footer with nothing in it.
base::Result<std::string> slice_source(std::string_view source, std::uint32_t from,
                                       std::uint32_t to) {
  if (from > to || !on_boundary(source, from) || !on_boundary(source, to)) {
    return base::Error("bad slice " + std::to_string(from) + ".." + std::to_string(to));
  }
  return std::string(source.substr(from, to - from));
}

// Nodes refused here get no segment of their own and fall into the text of the next item, which is
// how `#[derive(Debug)]` stays with `struct S;` and `@dec` with `class C`.
bool is_item_node(TSNode node, Language language) {
  if (comment_kinds(language).is_comment(node)) return false;
  std::string_view kind = node_kind(node);
  if (language == Language::Rust) return kind != "attribute_item";
  if (language == Language::TypeScript || language == Language::Tsx) return kind != "decorator";
  return true;
}

SymbolId trivia_id(std::string_view path, std::string_view name) {
  return SymbolId{std::string(path), std::string(name), SymbolKind::Trivia};
}

// The separator becomes part of qualified paths, giving `Foo::m` in Rust and `C.init` in Swift, so
// changing it changes the ids.
std::string_view member_separator(Language language) {
  return language == Language::Rust || language == Language::Php ? "::" : ".";
}

}  // namespace norle::analysis
