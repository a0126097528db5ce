/*
 * Keeps track of which state the files on disk show, so that they can be compared with what was
 * really rendered. Two records hold this: the session's own last rendering, and a disk marker for
 * the checkout, which another session may have written. Readers weigh one against the other, and
 * record_rendered_as updates both. A pending-render record carries an unfinished render until
 * finish_pending_render completes or drops it. The head a state was rendered from is kept in
 * `rendered_heads_` and copied into the session when a render is recorded.
 */
#include <filesystem>
#include <memory>

#include "norle/engine/apply.h"
#include "norle/platform/files.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/objects/drafts.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

// The files of `state` that something is on disk for, whatever it holds:
// what a checkout where nothing was ever rendered shows of it. A file it
// lacks was never written there, so its absence is no deletion.
store::SharedState present_on_disk(const std::filesystem::path& root,
                                   const store::SharedState& state) {
  protocol::StateFiles present;
  for (const auto& [path, file] : state->files) {
    // NoFollow asks about the entry itself, so a symbolic link counts even if its target is
    // missing. A failed lookup counts as absent.
    if (platform::files().info(root / path, platform::Links::NoFollow).ok()) {
      present.emplace_hint(present.end(), path, file);
    }
  }
  // Nothing is missing, so the caller gets the same object back and no new state is built.
  if (present.size() == state->files.size()) return state;
  return std::make_shared<const protocol::WorkstreamState>(
      protocol::WorkstreamState::from_files(std::move(present)));
}

}  // namespace

// Gives the disk marker only when it stands in the way: it names another workstream, shows
// something other than `target`, and is not what this session itself last rendered. In the other
// cases the answer is none.
base::Result<std::optional<store::DiskMarker>> WorkspaceImpl::rendered_marker(
    std::string_view ws, const protocol::WorkstreamState& target) const {
  std::optional<store::DiskMarker> marker = NORLE_TRY(disk_marker());
  if (!marker || marker->workstream == ws || marker->view == target.id) return std::nullopt;
  const store::ActiveSession session = NORLE_TRY(own_session());
  // This session's own record agrees with the marker, so it already knows what is on disk.
  if (session.rendered == marker->view) return std::nullopt;
  return marker;
}

base::Status WorkspaceImpl::check_rendered_workstream(
    std::string_view ws, const protocol::WorkstreamState& target) const {
  // A marker or session that cannot be read ends the check with that error; it does not pass as
  // "no marker".
  const std::optional<store::DiskMarker> marker = NORLE_TRY(rendered_marker(ws, target));
  if (!marker) return base::ok_status();
  const std::string name(ws);
  return base::Error("Files on disk show workstream '" + marker->workstream + "' (rendered by '" +
                     marker->session + "'), but you are on '" + name + "'. Run 'norle checkout " +
                     name + "' first.");
}

// Picks the state the disk is taken to show. A marker for another workstream wins over the
// session's record. Otherwise the session's rendering counts, and if there is none but a marker
// exists, `fallback` stands whole, since someone rendered here. Only with neither record is
// `fallback` cut down to the files present.
base::Result<store::SharedState> WorkspaceImpl::rendered_state(
    std::string_view ws, const store::SharedState& fallback) const {
  const std::optional<store::DiskMarker> marker = NORLE_TRY(disk_marker());
  std::optional<protocol::Hash> shown;
  if (marker && marker->workstream != ws) {
    shown = marker->view;
  } else {
    shown = NORLE_TRY(own_session()).rendered;
    if (!shown && !marker) return present_on_disk(repo_->root(), fallback);
    // The caller already holds this state, so it need not be read again.
    if (shown == fallback->id) shown.reset();
  }
  if (!shown) return fallback;
  base::Result<store::SharedState> state = backend_->read_state(*shown);
  // A recorded state that cannot be read is no error here, unlike an unreadable marker or session.
  return state.ok() ? std::move(state).value() : fallback;
}

void WorkspaceImpl::note_rendered_head(const protocol::Hash& id, const protocol::Hash& head) const {
  rendered_heads_.insert_or_assign(id, head);
}

// Looks in the memo first, then in the session, whose head is used only if it was recorded for
// this same `id`. An unreadable session gives none.
std::optional<protocol::Hash> WorkspaceImpl::rendered_head_of(const protocol::Hash& id) const {
  if (auto known = rendered_heads_.find(id); known != rendered_heads_.end()) return known->second;
  base::Result<store::ActiveSession> session = own_session();
  if (!session.ok() || session->rendered != id) return std::nullopt;
  return session->rendered_head;
}

base::Status WorkspaceImpl::record_rendered(std::string_view ws,
                                            const store::SharedState& state) const {
  return record_rendered_as(ws, state, false);
}

// Same record as record_rendered, but handed to the owe_ functions instead of the save_ ones.
base::Status WorkspaceImpl::owe_rendered(std::string_view ws,
                                         const store::SharedState& state) const {
  return record_rendered_as(ws, state, true);
}

// Works in a fixed order: the state goes into the store, then the session, then the marker. A
// failure on the way returns at once and leaves the later records as they were.
base::Status WorkspaceImpl::record_rendered_as(std::string_view ws, const store::SharedState& state,
                                               bool owed) const {
  // Records that already say so are not written again.
  const store::ActiveSession loaded = NORLE_TRY(own_session());
  // Changing a copy keeps the session's other fields, such as its intent, and lets the result be
  // compared with what was loaded.
  store::ActiveSession session = loaded;
  session.workstream_slug = std::string(ws);
  session.rendered = state->id;
  // Without a memo entry the session's earlier head is cleared, because it may belong to a
  // different state.
  const auto head = rendered_heads_.find(state->id);
  session.rendered_head =
      head != rendered_heads_.end() ? std::optional(head->second) : std::nullopt;
  // Stored first: a session file never names a state the store lacks.
  NORLE_TRY(store::store_state(*repo_, state));
  // An equal session is still written if an earlier write is owed or the session has no file of
  // its own.
  if (session != loaded || held_.session_owed || !own_session_on_file()) {
    NORLE_TRY(owed ? owe_own_session(std::move(session)) : save_own_session(session));
  }
  store::DiskMarker marker{std::string(ws), actor_.session, state->id};
  // A marker that cannot be read is not an error here: it counts as different and is replaced.
  const base::Result<std::optional<store::DiskMarker>> current = disk_marker();
  if (current.ok() && *current == marker && !held_.marker_owed) return base::ok_status();
  return owed ? owe_disk_marker(std::move(marker)) : save_disk_marker(marker);
}

// Keeps what finish_pending_render needs later: the draft's id to recognise it by, the rendered
// state, and the head to rebuild that state from.
base::Status WorkspaceImpl::begin_pending_render(std::string_view ws,
                                                 const std::optional<protocol::Hash>& draft,
                                                 const protocol::Hash& state,
                                                 const protocol::Hash& head) const {
  return store::save_pending_render(session_key_,
                                    store::PendingRender{std::string(ws), draft, state, head});
}

// Completes a render left pending, if the draft on file is still the one it was made from. If the
// draft differs, the render is not recorded and only the pending record is removed.
base::Status WorkspaceImpl::finish_pending_render() const {
  const std::optional<store::PendingRender> pending =
      NORLE_TRY(store::load_pending_render(session_key_));
  if (!pending) return base::ok_status();
  const std::optional<protocol::Draft> draft =
      NORLE_TRY(store::load_draft(*repo_, actor_.session, pending->workstream));
  std::optional<protocol::Hash> on_file;
  // A missing draft and an empty one both leave `on_file` unset, so they match a pending render
  // that has no draft id.
  if (draft && !store::is_empty_draft(*draft)) on_file = store::draft_object_id(*draft);
  if (on_file == pending->draft) {
    if (const std::optional<store::SharedState> state = pending_state(*pending, draft)) {
      // Must come before record_rendered, which takes the session's head from this memo and would
      // otherwise clear it.
      note_rendered_head(pending->rendered, pending->rendered_head);
      NORLE_TRY(record_rendered(pending->workstream, *state));
    }
  }
  // Reached only if nothing above failed, so a render that could not be recorded stays pending for
  // another try.
  return store::remove_pending_render(session_key_);
}

std::optional<store::SharedState> WorkspaceImpl::pending_state(
    const store::PendingRender& pending, const std::optional<protocol::Draft>& draft) const {
  if (base::Result<store::SharedState> stored = backend_->read_state(pending.rendered);
      stored.ok()) {
    return std::move(stored).value();
  }
  // Stored only after the draft: rebuilt from the draft on its head.
  const base::Result<store::SharedState> head = backend_->read_state(pending.rendered_head);
  if (!head.ok()) return std::nullopt;
  // Without a draft there are no operations, and the result is built from the head alone.
  const std::vector<protocol::Operation> none;
  base::Result<protocol::WorkstreamState> rebuilt =
      engine::apply_ops(**head, draft ? draft->ops : none, object_store_);
  // The rebuilt state counts only if its id is exactly the one rendered; anything else would
  // record files that were never written.
  if (!rebuilt.ok() || rebuilt->id != pending.rendered) return std::nullopt;
  return std::make_shared<const protocol::WorkstreamState>(std::move(rebuilt).value());
}

base::Result<store::DiskScan> WorkspaceImpl::scan_disk(
    const protocol::WorkstreamState& base) const {
  store::DiskIndex index = store::load_disk_index(*repo_);
  // A failed scan returns here, before the save, so the index on file stays as it was.
  store::DiskScan scan = NORLE_TRY(scan_disk(base, index));
  NORLE_TRY(store::save_disk_index(index));
  return scan;
}

// For callers that hold the index themselves: the scan gets it by reference, and saving it is left
// to them.
base::Result<store::DiskScan> WorkspaceImpl::scan_disk(const protocol::WorkstreamState& base,
                                                       store::DiskIndex& index) const {
  return store::scan_checkout(index, repo_->root(), base, object_store_, passed_over_);
}

}  // namespace norle::workspace
