#include <memory>
#include <utility>
#include <vector>

#include "apply_context.h"
#include "norle/engine/apply.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/canonical_ops.h"
#include "norle/engine/state_build.h"

namespace norle::engine {

using protocol::FileState;
using protocol::Operation;
using protocol::SymbolId;
using protocol::WorkstreamState;

std::optional<std::string_view> ApplyContext::origin_of(std::string_view key) const {
  if (auto moved = moved_origins.find(key); moved != moved_origins.end()) {
    if (!moved->second) return std::nullopt;
    return std::string_view(*moved->second);
  }
  return key;
}

base::Result<FileState*> file_state_mut(ApplyContext& ctx, std::string_view key) {
  const auto found = ctx.files.find(key);
  if (found == ctx.files.end()) return apply_error({ApplyError::MissingFile{std::string(key)}});
  // Every record of the input state is held by the input too; one that only
  // this map holds was made by this call (as a FileState, never const) and
  // may be written in place.
  if (found->second.use_count() != 1) found->second = std::make_shared<FileState>(*found->second);
  return const_cast<FileState*>(found->second.get());
}

base::Result<IndexPath> locate_symbol(const protocol::StateFiles& files, const SymbolId& id) {
  const auto file = files.find(id.file);
  if (file == files.end()) return apply_error({ApplyError::MissingFile{id.file}});
  std::optional<IndexPath> path = find_symbol_path(file->second->segments, id);
  if (!path) return apply_error({ApplyError::MissingSymbol{id}});
  return std::move(*path);
}

base::Status check_base_hash(const SymbolId& id, const protocol::Hash& expected,
                             const protocol::Hash& actual) {
  if (expected == actual) return base::ok_status();
  return apply_error({ApplyError::BaseHashMismatch{id, expected, actual}});
}

base::Status apply_op(ApplyContext& ctx, const Operation& op) {
  return std::visit([&](const auto& o) { return apply_rule(ctx, o); }, op.v);
}

base::Result<WorkstreamState> apply_ops(const WorkstreamState& state,
                                        std::span<const Operation> ops,
                                        const ObjectStore& store) {
  // Canonical operations are used as they stand; only the others are copied.
  std::vector<std::optional<Operation>> canonical_copies(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    canonical_copies[i] = NORLE_TRY(canonical_form(ops[i]));
  }

  ApplyContext ctx(state, store);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    NORLE_TRY(apply_op(ctx, canonical_copies[i] ? *canonical_copies[i] : ops[i]));
  }

  // Each edited file once, against its version from before the call.
  for (const std::string& key : ctx.touched) {
    const auto working = ctx.files.find(key);
    if (working == ctx.files.end()) continue;
    const FileState* previous = nullptr;
    if (const std::optional<std::string_view> origin = ctx.origin_of(key)) {
      if (const auto found = state.files.find(*origin); found != state.files.end()) {
        previous = found->second.get();
      }
    }
    const std::string text = working->second->render();
    working->second = std::make_shared<FileState>(segment_for_path(key, text, previous));
  }
  return WorkstreamState::from_files(std::move(ctx.files));
}

}  // namespace norle::engine
