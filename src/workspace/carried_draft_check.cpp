/*
 * Tests whether a draft fetched from the server could be taken by this checkout. The paths it
 * touches are resolved against the checkout root first, then its operations are applied to the
 * workstream's current head. A failure of either step becomes one refusal that names the
 * workstream, the device if known, and the revision. A failure to read the workstream or its head
 * is passed on unchanged, as it says nothing about the draft.
 */
#include "carried_draft_check.h"

#include <string>

#include "norle/store/checkout/checkout_paths.h"
#include "norle/workspace/draft_on_head.h"
#include "workspace_impl.h"

namespace norle::workspace {
namespace {

base::Status check_paths(const WorkspaceImpl& workspace, const protocol::Draft& draft) {
  for (const protocol::Operation& op : draft.ops) {
    for (const std::string& file : op.touched_files()) {
      // The first path that fails ends the loop, so one bad path refuses the whole draft.
      NORLE_TRY(store::resolve_checkout_path(workspace.repo().root(), file, true));
    }
  }
  return base::ok_status();
}

base::Error refusal(std::string_view ws, const server::FetchedDraft& carried,
                    const base::Error& cause) {
  std::string text = "refused the draft of '" + std::string(ws) + "'";
  if (!carried.carried.device.empty()) text += " saved on " + carried.carried.device;
  text += " (revision " + std::to_string(carried.rev) + "): " + engine_text(cause) +
          ". Your draft and files stay as they were; keep yours with 'norle draft send --force'.";
  return base::Error(std::move(text));
}

}  // namespace

base::Status check_carried_draft(const WorkspaceImpl& workspace, std::string_view ws,
                                 const server::FetchedDraft& carried) {
  if (base::Status paths = check_paths(workspace, carried.draft); !paths.ok()) {
    return refusal(ws, carried, paths.error());
  }
  const protocol::WorkstreamMeta info = NORLE_TRY(workspace.backend().get_workstream(ws));
  const store::SharedState head = NORLE_TRY(workspace.backend().read_state(info.head));
  base::Result<protocol::WorkstreamState> applied =
      workspace.draft_state(carried.draft, info, *head);
  // The state built is dropped, since it matters here only that the operations apply.
  if (!applied.ok()) return refusal(ws, carried, applied.error());
  return base::ok_status();
}

}  // namespace norle::workspace
