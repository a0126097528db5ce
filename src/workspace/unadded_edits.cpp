/*
 * Moves the files on disk from the state last rendered to a target state while keeping edits that
 * were never added. Both public overloads end in keep_unadded_edits_in and differ only in whether
 * the caller supplies the disk index. That method works out what the disk held before the edits,
 * merges and writes the files, brings the index up to date, queues notices and finally records the
 * target as rendered. The order matters, because the later steps use the outcome of the writing.
 */
#include <string>
#include <string_view>
#include <vector>

#include "disk_bookkeeping.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/objects/state_objects.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

// The rendered state with every file that the disk index records as
// rendered at another head of `ws` taken from that head: what the files on
// disk hold before un-added edits. `rendered` itself when no file was.
store::SharedState state_on_disk(const WorkspaceImpl& workspace, std::string_view ws,
                                 const store::SharedState& rendered,
                                 const protocol::WorkstreamState& target,
                                 const protocol::Hash& old_head, const store::DiskIndex& index) {
  const store::ReadState read_state = [&](const protocol::Hash& id) {
    return workspace.backend().read_state(id);
  };
  // Paths from both states are needed: a file may exist only in the rendered state, when the
  // target deletes it, or only in the target, when it is new.
  std::set<std::string, std::less<>> paths;
  for (const auto& [path, file] : rendered->files) paths.insert(path);
  for (const auto& [path, file] : target.files) paths.insert(path);

  protocol::StateFiles files = rendered->files;
  bool changed = false;
  for (const std::string& path : paths) {
    if (protocol::same_file(file_of(files, path), file_of(target.files, path))) continue;
    const store::RenderedFrom* from = index.rendered_from_of(path);
    // An entry for another workstream says nothing about this one, and an entry for the old head
    // is already described by `rendered`.
    if (from == nullptr || from->workstream != ws || from->head == old_head) continue;
    base::Result<std::shared_ptr<const protocol::FileState>> at_head =
        store::file_in_state(workspace.repo(), read_state, from->head, path);
    // If that head can't be read, the rendered version stays as the base for this file, and the
    // call doesn't fail.
    if (!at_head.ok()) continue;
    if (*at_head) {
      files.insert_or_assign(path, std::move(*at_head));
    } else {
      // The file did not exist at that head, so it must not appear in the base either.
      files.erase(path);
    }
    changed = true;
  }
  // Hands back the same object, which saves building an equal state again.
  if (!changed) return rendered;
  return std::make_shared<const protocol::WorkstreamState>(
      protocol::WorkstreamState::from_files(std::move(files)));
}

}  // namespace

base::Result<store::RenderOutcome> WorkspaceImpl::keep_unadded_edits(
    std::string_view ws, const store::SharedState& target) const {
  return keep_unadded_edits_in(ws, target, nullptr);
}

base::Result<store::RenderOutcome> WorkspaceImpl::keep_unadded_edits(
    std::string_view ws, const store::SharedState& target, store::DiskIndex& index) const {
  return keep_unadded_edits_in(ws, target, &index);
}

base::Result<store::RenderOutcome> WorkspaceImpl::keep_unadded_edits_in(
    std::string_view ws, const store::SharedState& target, store::DiskIndex* given) const {
  // Filled on first use, so a call that ends early or never needs the index doesn't load it. An
  // index given by the caller is used in place and shows the updates afterwards.
  std::optional<store::DiskIndex> loaded;
  const auto index = [&]() -> store::DiskIndex& {
    if (given) return *given;
    if (!loaded) loaded.emplace(store::load_disk_index(*repo_));
    return *loaded;
  };
  if (NORLE_TRY(rendered_marker(ws, *target))) return store::RenderOutcome{};
  // The target's head is needed further down to move index entries on. A failed lookup is
  // tolerated: new_head then stays empty and that update is skipped.
  if (!rendered_head_of(target->id)) {
    base::Result<protocol::WorkstreamMeta> meta = backend_->get_workstream(ws);
    if (meta.ok()) note_rendered_head(target->id, meta->head);
  }
  const store::SharedState rendered = NORLE_TRY(rendered_state(ws, target));

  store::RenderOutcome outcome;
  store::SharedState disk_state = rendered;
  if (rendered->id != target->id) {
    // Without a known old head the index entries can't be judged, and the rendered state itself
    // serves as the base.
    if (const std::optional<protocol::Hash> old_head = rendered_head_of(rendered->id)) {
      disk_state = state_on_disk(*this, ws, rendered, *target, *old_head, index());
    }
    const engine::Contents on_disk = changed_files_on_disk(*this, *disk_state, *target);
    outcome = NORLE_TRY(
        store::render_to_disk(repo_->root(), object_store_, *disk_state, *target, on_disk));
    NORLE_TRY(record_held_symbols(ws, *rendered, disk_state->files, *target, outcome, index()));
  }

  // Two heads can have the same state. The lookup by state id would then give the target's head on
  // both sides and hide the move, so the old head is read from the session.
  const std::optional<protocol::Hash> old_head = rendered->id != target->id
                                                     ? rendered_head_of(rendered->id)
                                                     : NORLE_TRY(own_session()).rendered_head;
  const std::optional<protocol::Hash> new_head = rendered_head_of(target->id);
  if (old_head && new_head && *old_head != *new_head) {
    const store::ActiveSession session = NORLE_TRY(own_session());
    if (session.workstream_slug == ws) {
      NORLE_TRY(update_disk_index_for_states(*this, ws, *old_head, *new_head, rendered->files,
                                             target->files, index()));
    }
  }

  // Files held back get one notice each, ahead of the single notice for all merged files. A file
  // can appear in both, when some of its symbols were merged and others kept.
  for (const store::LeftFile& left : outcome.left) {
    const std::string lead = left.whole_file
                                 ? "Left " + left.path + " as it is on disk"
                                 : "Kept the un-added edit of " + left.path + " on disk";
    push_notice(NoticeKind::HeldOnDisk, {left.path},
                lead + ": " + left.reason +
                    ". The rest follows the head; once added and stitched, that edit goes to "
                    "whoever changed it as a suggestion.");
  }
  if (!outcome.merged.empty()) {
    push_notice(NoticeKind::CarriedOnDisk, outcome.merged,
                "Kept your un-added edits in " + comma_joined(outcome.merged) +
                    " and carried them forward onto the new version.");
  }
  // Files left alone don't count as written. Only a caller that brought its own index, with no
  // file touched, goes to owe_rendered; otherwise the rendering is recorded at once.
  const bool wrote_nothing =
      outcome.written.empty() && outcome.removed.empty() && outcome.merged.empty();
  NORLE_TRY(given && wrote_nothing ? owe_rendered(ws, target) : record_rendered(ws, target));
  return outcome;
}

}  // namespace norle::workspace
