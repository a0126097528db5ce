/*
 * Turns a sync's result into the change to report, or into none when there is nothing to tell.
 * Edits are put back first, using the list of changed paths as the sync left it.
 */
#include "mirror_settle.h"

#include <algorithm>
#include <utility>

#include "mirror_put_back.h"

namespace norle::watcher {

base::Result<std::optional<MirrorChange>> settle_mirror(workspace::Workspace& ws,
                                                        const std::filesystem::path& root,
                                                        const std::string& workstream,
                                                        std::optional<std::string> previous_head,
                                                        MirrorSync synced) {
  std::vector<std::string> changed = std::move(synced.changed);
  NORLE_TRY(put_back_edits(ws, root, workstream, changed));
  (void)ws.take_notices();
  std::string head = synced.head.to_hex();
  // An absent previous head equals no head, so a first step is reported even without changed
  // paths.
  if (changed.empty() && previous_head == head) return std::optional<MirrorChange>{};
  std::sort(changed.begin(), changed.end());
  // unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a, b.
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return std::optional<MirrorChange>{
      MirrorChange{std::move(head), std::move(previous_head), std::move(changed)}};
}

}  // namespace norle::watcher
