// The rules of the symbol-level operations. They edit segment trees only:
// each edited file is segmented again once by the driver, and until then an
// added segment carries a placeholder id and a renamed or moved one its old
// id.
#include <string>
#include <utility>

#include "apply_context.h"
#include "norle/engine/apply_error.h"

namespace norle::engine {

using protocol::FileState;
using protocol::Operation;
using protocol::Segment;
using protocol::SymbolId;

namespace {

const FileState& working_file(const ApplyContext& ctx, std::string_view key) {
  const auto found = ctx.files.find(key);
  NORLE_CHECK_MSG(found != ctx.files.end(), "located");
  return *found->second;
}

IndexPath without_last(const IndexPath& path) { return IndexPath(path.begin(), path.end() - 1); }

// Takes the segment at `path` out of its list; later siblings move up.
Segment take_segment(FileState& file, const IndexPath& path) {
  std::vector<Segment>& list = children_at_path(file.segments, without_last(path));
  Segment taken = std::move(list[path.back()]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(path.back()));
  return taken;
}

// The id of the segment that holds the one at `path`, when it has one.
std::optional<SymbolId> holder_id(const FileState& file, const IndexPath& path) {
  if (path.size() < 2) return std::nullopt;
  return segment_at_path(file.segments, without_last(path)).id;
}

base::Status edit_whole_file(ApplyContext& ctx, const Operation::SymbolEdit& op) {
  FileState& file = *NORLE_TRY(file_state_mut(ctx, op.id.file));
  NORLE_TRY(check_base_hash(op.id, op.base_hash, file.hash()));
  file.segments.clear();
  file.segments.push_back(Segment::new_leaf(protocol::SegmentKind::File, file_symbol_id(op.id.file),
                                            op.new_text, std::nullopt));
  file.blob.reset();
  file.status = protocol::FileStatus::Parsed;
  ctx.touched.insert(op.id.file);
  return base::ok_status();
}

}  // namespace

base::Status apply_rule(ApplyContext& ctx, const Operation::SymbolEdit& op) {
  if (is_file_symbol(op.id)) return edit_whole_file(ctx, op);
  const IndexPath path = NORLE_TRY(locate_symbol(ctx.files, op.id));
  FileState& file = *NORLE_TRY(file_state_mut(ctx, op.id.file));
  Segment& segment = segment_at_path_mut(file.segments, path);
  if (op.new_footer) {
    // The children stay: only the segment's own text and footer are compared.
    NORLE_TRY(check_base_hash(op.id, op.base_hash, segment.compute_body_hash()));
    segment.text = op.new_text;
    segment.footer = *op.new_footer;
  } else {
    // The new text stands for the whole subtree.
    NORLE_TRY(check_base_hash(op.id, op.base_hash, segment.content_hash()));
    segment.text = op.new_text;
    segment.footer.clear();
    segment.children.clear();
  }
  segment.body_hash = segment.compute_body_hash();
  ctx.touched.insert(op.id.file);
  return base::ok_status();
}

base::Status apply_rule(ApplyContext& ctx, const Operation::SymbolAdd& op) {
  ++ctx.new_counter;
  SymbolId placeholder{op.file, "<new:" + std::to_string(ctx.new_counter) + ">",
                       protocol::SymbolKind::Statement};
  return insert_segments(ctx, op.file, op.parent, op.after,
                         Segment::new_leaf(protocol::SegmentKind::Statement, std::move(placeholder),
                                           op.text, std::nullopt));
}

base::Status apply_rule(ApplyContext& ctx, const Operation::SymbolRemove& op) {
  const IndexPath path = NORLE_TRY(locate_symbol(ctx.files, op.id));
  NORLE_TRY(check_base_hash(
      op.id, op.base_hash,
      segment_at_path(working_file(ctx, op.id.file).segments, path).content_hash()));
  FileState& file = *NORLE_TRY(file_state_mut(ctx, op.id.file));
  take_segment(file, path);
  note_emptied_parent(ctx, op.id.file, path);
  ctx.touched.insert(op.id.file);
  return base::ok_status();
}

base::Status apply_rule(ApplyContext& ctx, const Operation::SymbolRename& op) {
  if (op.new_name.empty() || op.new_text.find(op.new_name) == std::string::npos) {
    return apply_error({ApplyError::InvalidOp{
        "rename of " + op.id.label() + ": new_text does not contain '" + op.new_name + "'"}});
  }
  const IndexPath path = NORLE_TRY(locate_symbol(ctx.files, op.id));
  FileState& file = *NORLE_TRY(file_state_mut(ctx, op.id.file));
  Segment& segment = segment_at_path_mut(file.segments, path);
  NORLE_TRY(check_base_hash(op.id, op.base_hash, segment.compute_body_hash()));
  // The new qualified path comes from segmenting the file again.
  segment.text = op.new_text;
  segment.body_hash = segment.compute_body_hash();
  ctx.touched.insert(op.id.file);
  return base::ok_status();
}

base::Status apply_rule(ApplyContext& ctx, const Operation::SymbolMove& op) {
  if (!ctx.files.contains(op.to_file)) return apply_error({ApplyError::MissingFile{op.to_file}});
  const IndexPath path = NORLE_TRY(locate_symbol(ctx.files, op.id));
  const FileState& source = working_file(ctx, op.id.file);
  NORLE_TRY(check_base_hash(op.id, op.base_hash,
                            segment_at_path(source.segments, path).compute_body_hash()));
  const std::optional<SymbolId> former_parent = holder_id(source, path);
  const auto missing_anchor = [&] { return apply_error({ApplyError::MissingAnchor{*op.after}}); };
  if (op.after && (op.after->file != op.to_file ||
                   !find_symbol_path(working_file(ctx, op.to_file).segments, *op.after))) {
    return missing_anchor();
  }

  FileState& file = *NORLE_TRY(file_state_mut(ctx, op.id.file));
  Segment moved = take_segment(file, path);
  note_emptied_parent(ctx, op.id.file, path);
  ctx.touched.insert(op.id.file);

  std::optional<SymbolId> parent;
  if (op.after) {
    // The removal may have taken the anchor with it.
    const FileState& target = working_file(ctx, op.to_file);
    const std::optional<IndexPath> anchor = find_symbol_path(target.segments, *op.after);
    if (!anchor) return missing_anchor();
    parent = holder_id(target, *anchor);
  } else if (op.to_file == op.id.file) {
    parent = former_parent;
  }
  // The segment keeps its old id until the file is segmented again.
  return insert_segments(ctx, op.to_file, parent, op.after, std::move(moved));
}

base::Status insert_segments(ApplyContext& ctx, std::string_view key,
                             const std::optional<SymbolId>& parent,
                             const std::optional<SymbolId>& after, Segment segment) {
  NORLE_CHECK_MSG(segment.id.has_value(), "inserted segments have ids");
  InsertPoint point{std::string(key), parent, after};
  const auto remembered = ctx.insert_points.find(point);
  const bool emptied = parent && ctx.emptied_parents.contains(*parent);
  FileState& file = *NORLE_TRY(file_state_mut(ctx, key));

  std::vector<Segment>* list = &file.segments;
  if (parent) {
    const std::optional<IndexPath> at = find_symbol_path(file.segments, *parent);
    if (!at) return apply_error({ApplyError::MissingParent{*parent}});
    Segment& holder = segment_at_path_mut(file.segments, *at);
    if (holder.children.empty() && !emptied) {
      return apply_error({ApplyError::ParentNotContainer{*parent}});
    }
    list = &holder.children;
  } else if (file.blob && file.segments.empty() && !file.withheld) {
    // A file held as a blob has no text to insert into: its bytes would be
    // lost to the inserted text.
    return apply_error({ApplyError::ParentNotContainer{file_symbol_id(key)}});
  }

  const auto member = [&](const SymbolId& id) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].id == id) return i;
    }
    return list->size();
  };
  std::size_t position = 0;
  if (const std::size_t last =
          remembered == ctx.insert_points.end() ? list->size() : member(remembered->second);
      last < list->size()) {
    position = last + 1;
  } else if (after) {
    // Only a direct member of the list anchors; one deeper does not count.
    const std::size_t anchor = member(*after);
    if (anchor == list->size()) return apply_error({ApplyError::MissingAnchor{*after}});
    position = anchor + 1;
  }

  SymbolId inserted = *segment.id;
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(position), std::move(segment));
  if (remembered != ctx.insert_points.end()) {
    remembered->second = std::move(inserted);
  } else {
    ctx.insert_points.emplace(std::move(point), std::move(inserted));
  }
  ctx.touched.insert(std::string(key));
  return base::ok_status();
}

void note_emptied_parent(ApplyContext& ctx, std::string_view key, const IndexPath& path) {
  if (path.size() < 2) return;
  const Segment& holder = segment_at_path(working_file(ctx, key).segments, without_last(path));
  if (holder.children.empty() && holder.id) ctx.emptied_parents.insert(*holder.id);
}

}  // namespace norle::engine
