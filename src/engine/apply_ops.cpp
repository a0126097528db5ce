/*
 * Applies a list of operations to a state and returns a new state, leaving the input untouched.
 * All operations are made canonical first, then the files to create are prepared in parallel, and
 * only then does apply_op run each rule in order on the shared ApplyContext. The rules copy a
 * record before writing to it and note edited files in touched. A last pass segments those files
 * again and builds the result.
 */
#include <memory>
#include <utility>
#include <vector>

#include "apply_context.h"
#include "norle/engine/apply.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/canonical_ops.h"
#include "norle/engine/state_build.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "state_build_internal.h"

namespace norle::engine {

using protocol::FileState;
using protocol::Operation;
using protocol::SymbolId;
using protocol::WorkstreamState;

std::optional<std::string_view> ApplyContext::origin_of(std::string_view key) const {
  // After a move of a.rs to m.rs, "m.rs" gives "a.rs" and "a.rs" gives none. The view borrows from
  // the map or from key, so copy it before either changes, as the FileMove rule does.
  if (auto moved = moved_origins.find(key); moved != moved_origins.end()) {
    if (!moved->second) return std::nullopt;
    return std::string_view(*moved->second);
  }
  return key;
}

base::Result<FileState*> file_state_mut(ApplyContext& ctx, std::string_view key) {
  const auto found = ctx.files.find(key);
  if (found == ctx.files.end()) return apply_error({ApplyError::MissingFile{std::string(key)}});
  // Records of the input, or shared with the segment memo, are copied
  // before the first write; the copies, made here as FileStates, may be
  // written in place.
  if (!ctx.owned.contains(found->second)) {
    found->second = std::make_shared<FileState>(*found->second);
    // The set holds a reference of its own, so a copy's address cannot pass to another record
    // while ctx lives and be taken for an owned one.
    ctx.owned.insert(found->second);
  }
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
                                        std::span<const Operation> ops, const ObjectStore& store) {
  return apply_ops(state, ops, store, {});
}

base::Result<WorkstreamState> apply_ops(const WorkstreamState& state,
                                        std::span<const Operation> ops, const ObjectStore& store,
                                        const KnownFiles& known) {
  // Canonical operations are used as they stand; only the others are copied.
  std::vector<std::optional<Operation>> canonical_copies(ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // A bad path in the last operation is thus reported before the first one runs.
    canonical_copies[i] = NORLE_TRY(canonical_form(ops[i]));
  }

  ApplyContext ctx(state, store);
  // Has to give the same object on each call, because ctx.created is keyed by the address of the
  // FileCreate inside it. Do not resize or reassign canonical_copies after this point.
  const auto op_at = [&](std::size_t i) -> const Operation& {
    return canonical_copies[i] ? *canonical_copies[i] : ops[i];
  };
  // The files the operations create, read and segmented on the pool first:
  // each is taken, or its error returned, when its operation comes.
  std::vector<const Operation::FileCreate*> creates;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto* create = std::get_if<Operation::FileCreate>(&op_at(i).v);
    if (create == nullptr) continue;
    const auto found = known.find(create->path);
    // Path and blob must both match; the same path with another blob is built by created_file.
    if (found != known.end() && create->blob == found->second.content) {
      ctx.created.emplace(create, found->second.state);
    } else {
      creates.push_back(create);
    }
  }
  // Errors are kept in the results, so a failure of an earlier operation is still the one
  // returned.
  std::vector<base::Result<std::shared_ptr<const FileState>>> made = platform::parallel_map(
      creates.size(), [&](std::size_t i) { return created_file(store, *creates[i]); });
  for (std::size_t i = 0; i < creates.size(); ++i) {
    ctx.created.emplace(creates[i], std::move(made[i]));
  }
  for (std::size_t i = 0; i < ops.size(); ++i) NORLE_TRY(apply_op(ctx, op_at(i)));

  // Each edited file once, against its version from before the call.
  std::vector<protocol::StateFiles::iterator> edited;
  // The iterators stay good because no file is added or removed until the end of the call.
  for (const std::string& key : ctx.touched) {
    if (const auto working = ctx.files.find(key); working != ctx.files.end()) {
      edited.push_back(working);
    }
  }
  std::vector<std::shared_ptr<const FileState>> segmented =
      platform::parallel_map(edited.size(), [&](std::size_t i) {
        const std::string& key = edited[i]->first;
        const FileState* previous = nullptr;
        std::optional<protocol::Hash> previous_hash;
        // Looks in the input state, not the working files. A file created in this call has no
        // origin, so previous stays null.
        if (const std::optional<std::string_view> origin = ctx.origin_of(key)) {
          if (const auto found = state.files.find(*origin); found != state.files.end()) {
            previous = found->second.get();
            previous_hash = protocol::file_hash_cached(found->second);
          }
        }
        return shared_segment_for_path(key, edited[i]->second->render(), previous, previous_hash);
      });
  // Stored only after the parallel work is done, since the workers read the old records through
  // these iterators.
  for (std::size_t i = 0; i < edited.size(); ++i) edited[i]->second = std::move(segmented[i]);
  return WorkstreamState::from_files(std::move(ctx.files));
}

}  // namespace norle::engine
