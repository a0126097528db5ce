// Making the files on disk show the head of a workstream with the session's
// draft of it, switching to that workstream; the read-only mirror's step.

#include "disk_bookkeeping.h"
#include "norle/base/white_space.h"
#include "norle/engine/state_build.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/workspace/draft_on_head.h"
#include "norle/workspace/notice.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

// The files on disk whose edits are in no draft: edited files of the
// rendered state first, then new files the target has with other bytes.
base::Result<std::vector<std::string>> unadded_edits(const store::DiskScan& scan,
                                                     const protocol::WorkstreamState& rendered,
                                                     const protocol::WorkstreamState& target,
                                                     std::string_view name,
                                                     const engine::ObjectStore& store) {
  // A file of the rendered state that was deleted on disk counts as edited too. A path that state
  // lacks and that has no bytes is skipped below, as there is no file to lose.
  std::vector<std::string> entries;
  for (const auto& [path, bytes] : scan.changed) {
    if (rendered.files.contains(path)) entries.push_back(path + " (edited, not added)");
  }
  for (const auto& [path, bytes] : scan.changed) {
    if (rendered.files.contains(path) || !bytes) continue;
    bool differs = false;
    if (const auto blob = scan.blobs.find(path); blob != scan.blobs.end()) {
      // A binary file compares by its hash.
      const auto theirs = target.files.find(path);
      differs = theirs != target.files.end() &&
                NORLE_TRY(engine::file_content_hash(*theirs->second, store)) != blob->second.hash;
    } else {
      // A path the target lacks reads as none and is no conflict, so the file is not listed. Equal
      // bytes pass too: a new n.py with the target's own text doesn't block the switch.
      const std::optional<std::string> theirs =
          NORLE_TRY(engine::read_state_file(target, path, store));
      differs = theirs && *theirs != *bytes;
    }
    if (differs) {
      entries.push_back(path + " (not added; '" + std::string(name) +
                        "' has a different file there)");
    }
  }
  return entries;
}

}  // namespace

// Works in the order check, render, record. The drafts of both workstreams are carried to their
// heads, the disk is compared with the rendered state, and a stray edit refuses the switch before
// a file is rendered. record_rendered and the log entry come after the rendering, so a failed
// rendering never reaches them.
base::Result<store::RenderOutcome> WorkspaceImpl::bring_to_head(std::string_view workstream) {
  const std::string name(base::trim_white_space(workstream));
  // With a server backend, a held shared lock is let go during the lookup, so the wait for the
  // server doesn't hold up others. The lock is asked for again before either result is looked at,
  // so a failed lookup doesn't return without that attempt.
  if (remote_ != nullptr && shared_lock_) {
    shared_lock_.reset();
    base::Result<protocol::WorkstreamMeta> fetched = backend_->get_workstream(name);
    base::Status relocked = take_shared_lock();
    prefetched_ = false;
    if (!fetched.ok()) return std::move(fetched).error();
    if (!relocked.ok()) return std::move(relocked).error();
  }
  // The lookup above ran without the lock; this one runs after it was taken back, and in local
  // mode it is the only one.
  if (base::Result<protocol::WorkstreamMeta> found = backend_->get_workstream(name); !found.ok()) {
    return std::move(found).error();
  }

  const std::string current = NORLE_TRY(current_workstream());
  const DraftOnHead on_current = NORLE_TRY(carry_draft_forward(current));
  // The base for the comparison with the disk. The target alone could not tell an edit from a file
  // that merely differs between the two workstreams.
  const store::SharedState rendered = NORLE_TRY(rendered_state(current, on_current.draft_state));
  DraftOnHead on_target = NORLE_TRY(carry_draft_forward(name));
  const store::SharedState target = std::move(on_target.draft_state);

  const store::DiskScan scan = NORLE_TRY(scan_disk(*rendered));
  const std::vector<std::string> entries =
      NORLE_TRY(unadded_edits(scan, *rendered, *target, name, object_store_));
  if (!entries.empty()) {
    return base::Error(
        "Can't switch to '" + name + "': files on disk have edits that are not in a draft:\n  " +
        joined(entries, "\n  ") + "\nAdd them with 'norle add' (or undo them) first.");
  }

  const engine::Contents disk = changed_files_on_disk(*this, *rendered, *target);
  store::RenderOutcome outcome =
      NORLE_TRY(store::render_to_disk(repo_->root(), object_store_, *rendered, *target, disk));
  NORLE_TRY(record_held_symbols(name, *rendered, rendered->files, *target, outcome));
  NORLE_TRY(record_rendered(name, target));
  // Rendering the current workstream again is no switch and leaves no log entry.
  if (name != current) {
    NORLE_TRY(backend_->append_oplog(
        actor_, protocol::oplog::Action{protocol::oplog::Action::Switched{current, name}}));
  }
  return outcome;
}

}  // namespace norle::workspace
