// The part of a mirror step that follows the sync, under the checkout's
// locks: putting back what was edited by hand and deciding whether the
// mirror has a change to report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/values/hash.h"
#include "norle/watcher/mirror_run.h"
#include "norle/workspace/workspace.h"

namespace norle::watcher {

// What the sync of a mirror step brought.
struct MirrorSync {
  protocol::Hash head;  // the workstream's head after it
  // Paths it wrote or removed on disk.
  std::vector<std::string> changed;
};

// Puts back the hand edits (put_back_edits), drops the workspace's pending
// notices (a mirror prints none), and gives the change to report: none when
// nothing changed on disk and `previous_head` names the synced head.
// `previous_head` is the head the state file named before the step.
base::Result<std::optional<MirrorChange>> settle_mirror(workspace::Workspace& ws,
                                                        const std::filesystem::path& root,
                                                        const std::string& workstream,
                                                        std::optional<std::string> previous_head,
                                                        MirrorSync synced);

}  // namespace norle::watcher
