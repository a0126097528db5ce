// The rules of the file-level operations, and of those that leave the files
// as they are.
#include <memory>
#include <string>
#include <utility>

#include "apply_context.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/state_build.h"
#include "state_build_internal.h"

namespace norle::engine {

using protocol::FileState;
using protocol::Operation;

namespace {

std::shared_ptr<const FileState> shared(FileState file) {
  return std::make_shared<FileState>(std::move(file));
}

// A file held as a blob alone: moved without reading it.
bool is_plain_binary(const FileState& file) {
  return file.status == protocol::FileStatus::Binary && file.segments.empty() && file.blob &&
         !file.withheld;
}

}  // namespace

base::Result<std::shared_ptr<const FileState>> created_file(const ObjectStore& store,
                                                            const Operation::FileCreate& op) {
  if (!op.blob) return shared_file_state_from_content(nullptr, op.path, op.content, store);
  if (store.blob_known_present(*op.blob) & 1) {
    FileState file;
    file.path = op.path;
    file.status = protocol::FileStatus::Binary;
    file.blob = op.blob;
    return shared(std::move(file));
  }
  // A text segmented before needs its blob checked, not read whole.
  if (const base::Result<std::string> key = canonical_file_key(op.path); key.ok()) {
    if (std::shared_ptr<const FileState> known = known_text_state(*key, *op.blob)) {
      const base::Result<bool> present = check_blob(store, *op.blob);
      if (!present.ok()) return apply_error_from_store(present.error());
      if (!*present) return apply_error({ApplyError::MissingBlob{*op.blob}});
      return known;
    }
  }
  // A blob that is not text is checked a piece at a time, never held whole.
  base::Result<std::optional<BlobContent>> content = get_blob_if_text(store, *op.blob);
  if (!content.ok()) return apply_error_from_store(content.error());
  if (!*content) return apply_error({ApplyError::MissingBlob{*op.blob}});
  if (!(*content)->text) {
    return shared(blob_file_state(NORLE_TRY(canonical_file_key(op.path)), *op.blob));
  }
  // The bytes were checked to hash to the blob's key.
  return shared_file_state_from_content(nullptr, op.path, (*content)->bytes, store, *op.blob);
}

base::Status apply_rule(ApplyContext& ctx, const Operation::FileCreate& op) {
  if (ctx.files.contains(op.path)) return apply_error({ApplyError::FileExists{op.path}});
  const auto made = ctx.created.find(&op);
  std::shared_ptr<const FileState> file = made != ctx.created.end()
                                              ? NORLE_TRY(std::move(made->second))
                                              : NORLE_TRY(created_file(ctx.store, op));
  ctx.moved_origins.insert_or_assign(op.path, std::nullopt);
  ctx.files.emplace(op.path, std::move(file));
  return base::ok_status();
}

base::Status apply_rule(ApplyContext& ctx, const Operation::FileDelete& op) {
  const auto found = ctx.files.find(op.path);
  if (found == ctx.files.end()) return apply_error({ApplyError::MissingFile{op.path}});
  if (op.base_hash) {
    NORLE_TRY(check_base_hash(file_symbol_id(op.path), *op.base_hash, found->second->hash()));
  }
  ctx.files.erase(found);
  if (const auto touched = ctx.touched.find(op.path); touched != ctx.touched.end()) {
    ctx.touched.erase(touched);
  }
  return base::ok_status();
}

base::Status apply_rule(ApplyContext& ctx, const Operation::FileMove& op) {
  // Checked before the source, so a move onto its own path is refused.
  if (ctx.files.contains(op.to)) return apply_error({ApplyError::FileExists{op.to}});
  const auto source = ctx.files.find(op.from);
  if (source == ctx.files.end()) return apply_error({ApplyError::MissingFile{op.from}});
  const std::shared_ptr<const FileState> removed = std::move(source->second);
  ctx.files.erase(source);

  std::shared_ptr<const FileState> moved;
  if (is_plain_binary(*removed)) {
    FileState copy = *removed;
    copy.path = op.to;
    moved = shared(std::move(copy));
  } else {
    // The same text continuing the removed record keeps its segments and
    // ids, re-rooted at the new path.
    const std::string bytes = NORLE_TRY(file_bytes(*removed, ctx.store));
    moved = NORLE_TRY(shared_file_state_from_content(removed.get(), op.to, bytes, ctx.store));
  }

  const auto touched = ctx.touched.find(op.from);
  const bool was_touched = touched != ctx.touched.end();
  if (was_touched) ctx.touched.erase(touched);
  std::optional<std::string> origin;
  if (const std::optional<std::string_view> from = ctx.origin_of(op.from)) origin.emplace(*from);
  ctx.moved_origins.insert_or_assign(op.from, std::nullopt);
  ctx.moved_origins.insert_or_assign(op.to, std::move(origin));
  if (was_touched) ctx.touched.insert(op.to);
  ctx.files.emplace(op.to, std::move(moved));
  return base::ok_status();
}

base::Status apply_rule(ApplyContext&, const Operation::TextEdit&) {
  return apply_error({ApplyError::Unsupported{"legacy TextEdit"}});
}

base::Status apply_rule(ApplyContext&, const Operation::ThreadAdd&) { return base::ok_status(); }

base::Status apply_rule(ApplyContext&, const Operation::DecisionAdd&) { return base::ok_status(); }

}  // namespace norle::engine
