// Whether a draft carried from another device can be taken here as a
// whole, judged before anything of it is written.
#pragma once

#include <string_view>

#include "norle/base/error.h"
#include "norle/server/carried_drafts.h"

namespace norle::workspace {

class WorkspaceImpl;

// Refuses the carried draft of `ws` when an operation names a path that is
// not a canonical repository path, lies in ".git" or ".norle", or leads
// out of the checkout through a link on disk, or when its operations do
// not apply to the workstream's head (carried onto it in memory when the
// draft stands on an older head). Writes nothing. The refusal: "refused
// the draft of '<ws>' saved on <device> (revision <rev>): <cause>. Your
// draft and files stay as they were; keep yours with 'norle draft send
// --force'." (" saved on <device>" left out when the device is empty).
base::Status check_carried_draft(const WorkspaceImpl& workspace, std::string_view ws,
                                 const server::FetchedDraft& carried);

}  // namespace norle::workspace
