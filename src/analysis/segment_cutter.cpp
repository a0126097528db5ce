#include "segment_cutter.h"

#include <algorithm>
#include <utility>

#include "node_text.h"
#include "norle/analysis/segment_file.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;

bool on_boundary(std::string_view source, std::uint32_t offset) {
  return offset == source.size() ||
         (offset < source.size() && (static_cast<unsigned char>(source[offset]) & 0xC0) != 0x80);
}

struct Members {
  std::vector<TSNode> nodes;
  bool body_has_error = false;
};

Members container_members(const SegmentContext& context, const ContainerInfo& info) {
  Members members;
  for_each_child(info.body, [&](TSNode child) {
    if (is_error_or_missing(child)) members.body_has_error = true;
    if (!ts_node_is_named(child) || !is_item_node(child, context.language)) return;
    if (ts_node_start_byte(child) < info.inner_start) return;
    if (info.inner_end && ts_node_end_byte(child) > *info.inner_end) return;
    members.nodes.push_back(child);
  });
  return members;
}

std::optional<std::string> child_prefix(const CutParent& parent, const ContainerInfo& info) {
  if (!parent.prefix) return info.child_prefix;
  if (!info.child_prefix) return parent.prefix;
  return *parent.prefix + std::string(parent.separator) + *info.child_prefix;
}

class Cutter {
 public:
  explicit Cutter(const SegmentContext& context) : context_(context) {}

  base::Result<CutSegments> cut(std::span<const TSNode> items, std::uint32_t start,
                                std::uint32_t limit, const CutParent& parent) {
    CutSegments out;
    out.segments.reserve(items.size());
    std::uint32_t p = start;
    for (TSNode item : items) {
      std::uint32_t segment_start = p;
      std::uint32_t e = std::max(p, ts_node_end_byte(item));
      std::uint32_t segment_end = std::min(limit, segment_end_after(context_, e, limit));
      p = segment_end;
      out.segments.push_back(NORLE_TRY(cut_item(item, segment_start, segment_end, parent)));
    }
    out.end = p;
    return out;
  }

 private:
  base::Result<Segment> cut_item(TSNode item, std::uint32_t segment_start,
                                 std::uint32_t segment_end, const CutParent& parent) {
    NodeClass c = classify_top_level(context_, item, parent.member);
    SymbolId id{std::string(context_.path), {}, c.is_statement ? SymbolKind::Statement : c.kind};
    std::string_view name = c.is_statement ? std::string_view("<stmt>") : c.name;
    if (parent.prefix) {
      id.qualified_path.reserve(parent.prefix->size() + parent.separator.size() + name.size());
      id.qualified_path += *parent.prefix;
      id.qualified_path += parent.separator;
    }
    id.qualified_path += name;
    SegmentKind kind = c.is_statement ? SegmentKind::Statement : SegmentKind::Symbol;
    std::optional<protocol::Hash> signature;
    if (!c.is_statement) signature = signature_hash(item, c.signature_end);

    if (c.container) {
      std::optional<Segment> container = NORLE_TRY(
          cut_container(*c.container, kind, id, signature, segment_start, segment_end, parent));
      if (container) return std::move(*container);
    }
    std::string text = NORLE_TRY(slice_source(context_.source, segment_start, segment_end));
    return Segment::new_leaf(kind, std::move(id), std::move(text), signature);
  }

  // The container segment, or none when the node is to be a leaf; `id` is
  // moved from only when a segment is returned.
  base::Result<std::optional<Segment>> cut_container(const ContainerInfo& info, SegmentKind kind,
                                                     SymbolId& id,
                                                     std::optional<protocol::Hash> signature,
                                                     std::uint32_t segment_start,
                                                     std::uint32_t segment_end,
                                                     const CutParent& parent) {
    std::uint32_t inner_end = info.inner_end.value_or(segment_end);
    Members members = container_members(context_, info);
    if (members.nodes.empty() || members.body_has_error) return std::optional<Segment>();
    std::uint32_t head_end = segment_end_after(context_, info.inner_start, inner_end);
    if (inner_end > segment_end || info.inner_start < segment_start ||
        ts_node_start_byte(members.nodes.front()) < std::max(info.inner_start, head_end) ||
        ts_node_end_byte(members.nodes.back()) > inner_end) {
      return std::optional<Segment>();
    }
    if (parent.level + 1 > kMaxSegmentDepth) {
      return base::Error("segments nested deeper than " + std::to_string(kMaxSegmentDepth) +
                         " levels");
    }
    CutParent inner{child_prefix(parent, info), parent.separator, info.member, parent.level + 1};
    CutSegments children = NORLE_TRY(cut(members.nodes, head_end, inner_end, inner));
    std::string text = NORLE_TRY(slice_source(context_.source, segment_start, head_end));
    std::string footer = NORLE_TRY(slice_source(context_.source, children.end, segment_end));
    return std::optional<Segment>(Segment::new_container(kind, std::move(id), std::move(text),
                                                         std::move(children.segments),
                                                         std::move(footer), signature));
  }

  protocol::Hash signature_hash(TSNode item, std::optional<std::uint32_t> signature_end) const {
    std::uint32_t start = ts_node_start_byte(item);
    std::uint32_t end = ts_node_end_byte(item);
    std::uint32_t stop = std::clamp(signature_end.value_or(end), start, std::max(start, end));
    stop = std::min<std::uint32_t>(stop, static_cast<std::uint32_t>(context_.source.size()));
    start = std::min(start, stop);
    return hash_normalized_whitespace(context_.source.substr(start, stop - start));
  }

  const SegmentContext& context_;
};

}  // namespace

base::Result<CutSegments> cut_segments(const SegmentContext& context, std::span<const TSNode> items,
                                       std::uint32_t start, std::uint32_t limit,
                                       const CutParent& parent) {
  return Cutter(context).cut(items, start, limit, parent);
}

std::uint32_t segment_end_after(const SegmentContext& context, std::uint32_t from,
                                std::uint32_t limit) {
  std::string_view source = context.source;
  std::uint32_t q = from;
  while (true) {
    while (q < limit && (source[q] == '\t' || source[q] == '\f' || source[q] == ' ')) ++q;
    const CommentSpan* comment = q < limit ? context.comment_at(q) : nullptr;
    if (!comment || comment->end > limit) break;
    std::string_view text = source.substr(q, comment->end - q);
    bool ends_line = !text.empty() && text.back() == '\n';
    if (ends_line) text.remove_suffix(text.size() > 1 && text[text.size() - 2] == '\r' ? 2 : 1);
    if (text.find('\n') != std::string_view::npos) break;
    if (ends_line) return comment->end;
    q = comment->end;
  }
  if (q >= limit) return limit;
  if (source[q] == '\n') return q + 1;
  if (source[q] == '\r' && q + 1 < limit && source[q + 1] == '\n') return q + 2;
  return from;
}

base::Result<std::string> slice_source(std::string_view source, std::uint32_t from,
                                       std::uint32_t to) {
  if (from > to || !on_boundary(source, from) || !on_boundary(source, to)) {
    return base::Error("bad slice " + std::to_string(from) + ".." + std::to_string(to));
  }
  return std::string(source.substr(from, to - from));
}

bool is_item_node(TSNode node, Language language) {
  std::string_view kind = node_kind(node);
  if (kind.find("comment") != std::string_view::npos) return false;
  if (language == Language::Rust) return kind != "attribute_item";
  if (language == Language::TypeScript || language == Language::Tsx) return kind != "decorator";
  return true;
}

SymbolId trivia_id(std::string_view path, std::string_view name) {
  return SymbolId{std::string(path), std::string(name), SymbolKind::Trivia};
}

std::string_view member_separator(Language language) {
  return language == Language::Rust || language == Language::Php ? "::" : ".";
}

}  // namespace norle::analysis
