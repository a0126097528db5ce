/*
 * Brings the checkout to the mirrored workstream's head and acts on what changed, in two phases.
 * While the locks are held, locked_update runs update_mirror, which switches, syncs and lets
 * settle_mirror decide whether there is a change. After they are released, mirror_step prints the
 * error or passes the change to report_mirror_change. Failures travel up as Results and become
 * text only in mirror_step.
 */
#include "mirror_step.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mirror_run.h"
#include "mirror_settle.h"
#include "mirror_state.h"
#include "norle/workspace/workspace.h"
#include "say.h"

namespace norle::watcher {
namespace {

using workspace::Workspace;

// Under the locks: the checkout on the mirrored workstream, synced, its
// hand edits put back; the change to report, if any.
base::Result<std::optional<MirrorChange>> update_mirror(Workspace& ws,
                                                        const std::filesystem::path& root,
                                                        const std::string& name) {
  // Read before the sync and the settling, so that it is the head an earlier step recorded; it has
  // no value when none was.
  std::optional<std::string> previous = load_mirror_state(root).head;
  const std::string current = NORLE_TRY(ws.current_workstream());
  if (current != name) NORLE_TRY(ws.bring_to_head(name));
  workspace::SyncOutcome synced = NORLE_TRY(ws.sync());
  // Written and removed paths become one list, written ones first. They are moved out of
  // synced.render, which must not be read afterwards; synced.head is untouched.
  std::vector<std::string> changed = std::move(synced.render.written);
  changed.insert(changed.end(), std::make_move_iterator(synced.render.removed.begin()),
                 std::make_move_iterator(synced.render.removed.end()));
  return settle_mirror(ws, root, name, std::move(previous),
                       MirrorSync{synced.head, std::move(changed)});
}

base::Result<std::optional<MirrorChange>> locked_update(const std::filesystem::path& root,
                                                        const std::string& name) {
  Workspace ws = NORLE_TRY(Workspace::open(root));
  NORLE_TRY(ws.acquire_locks());
  // Kept as a Result instead of going through NORLE_TRY, which would return on an error before
  // release_locks() is reached.
  base::Result<std::optional<MirrorChange>> change = update_mirror(ws, root, name);
  ws.release_locks();
  return change;
}

}  // namespace

void mirror_step(const std::filesystem::path& root, const config::MirrorSettings& settings) {
  const base::Result<std::optional<MirrorChange>> change = locked_update(root, settings.workstream);
  if (!change.ok()) {
    say(true, "⚠️  Could not update the mirror of '" + settings.workstream +
                  "': " + change.error().to_string());
    return;
  }
  // The outer layer is the Result, the inner one the optional: an empty optional means nothing
  // changed, and the step stays silent.
  if (*change) report_mirror_change(root, settings, **change);
}

}  // namespace norle::watcher
