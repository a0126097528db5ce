/*
 * Works out what a draft looks like on a given head without saving it or pushing notices, and
 * turns wanted file contents into operations against a state. Both need only the states and the
 * object store; the diff helpers narrow the state to a set of paths first.
 */
#include "disk_bookkeeping.h"
#include "norle/engine/apply.h"
#include "norle/engine/carry_changes.h"
#include "norle/engine/diff.h"
#include "norle/store/checkout/checkout_writes.h"
#include "workspace_impl.h"

namespace norle::workspace {

// `head` must be the state of `meta.head`, because comparing ids alone decides that the operations
// apply to it directly. On an older base the conflicts in `carried.requests` are not used, so the
// head's version shows for those symbols.
base::Result<protocol::WorkstreamState> WorkspaceImpl::draft_state(
    const protocol::Draft& draft, const protocol::WorkstreamMeta& meta,
    const protocol::WorkstreamState& head) const {
  if (draft.ops.empty()) return head;
  if (draft.base_head == meta.head) return engine::apply_ops(head, draft.ops, object_store_);
  const store::SharedState base = NORLE_TRY(backend_->read_state(draft.base_head));
  const protocol::WorkstreamState ours =
      NORLE_TRY(engine::apply_ops(*base, draft.ops, object_store_));
  const engine::CarriedChanges carried =
      NORLE_TRY(engine::carry_changes(*base, head, ours, object_store_));
  return engine::apply_ops(head, carried.ops, object_store_);
}

base::Result<std::vector<protocol::Operation>> diff_file_maps(
    const engine::ObjectStore& store, const protocol::WorkstreamState& state,
    const engine::Contents& contents, const std::set<std::string, std::less<>>& paths) {
  engine::ContentViews wanted;
  // A path without contents gets no view but stays in `paths`, and so in the narrowed state, which
  // makes the diff treat the file as deleted.
  for (const std::string& path : paths) {
    if (auto found = contents.find(path); found != contents.end()) {
      // Both containers run in the same order, so each new entry belongs at the end and the hint
      // holds.
      wanted.emplace_hint(wanted.end(), found->first, found->second);
    }
  }
  return diff_file_views(store, state, wanted, paths);
}

base::Result<std::vector<protocol::Operation>> diff_file_views(
    const engine::ObjectStore& store, const protocol::WorkstreamState& state,
    const engine::ContentViews& contents, const std::set<std::string, std::less<>>& paths) {
  // Without the narrowing, files outside `paths` would be missing from `contents` and would look
  // deleted.
  return engine::diff_views(store::restrict_state(state, paths), contents, store);
}

base::Result<std::vector<protocol::Operation>> diff_file_views(
    const engine::ObjectStore& store, const protocol::WorkstreamState& state,
    const engine::ContentViews& contents, const engine::KnownFiles& known,
    const std::set<std::string, std::less<>>& paths) {
  return engine::diff_views(store::restrict_state(state, paths), contents, known, store);
}

}  // namespace norle::workspace
