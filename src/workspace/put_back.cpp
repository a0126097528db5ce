// The workstream's version of one file, for the mirror to write over a file
// that was changed locally.

#include "foreign_edits.h"
#include "norle/engine/state_build.h"
#include "norle/store/objects/drafts.h"
#include "repo_path_input.h"
#include "workspace_impl.h"

namespace norle::workspace {

// Without a `workstream` the current one is used. The answer is the file's bytes at the
// workstream's head, or with this session's draft applied when `with_draft` is set and a draft
// exists.
base::Result<std::string> WorkspaceImpl::put_back(const std::optional<std::string>& workstream,
                                                  std::string_view path, bool with_draft) const {
  const std::string ws = workstream ? *workstream : NORLE_TRY(current_workstream());
  const protocol::WorkstreamMeta record = NORLE_TRY(backend_->get_workstream(ws));
  const store::SharedState head = NORLE_TRY(backend_->read_state(record.head));

  const std::optional<protocol::Draft> draft =
      NORLE_TRY(store::load_draft(*repo_, actor_.session, ws));
  // Declared outside the `if` because `state` below may refer to it until the file is read.
  std::optional<protocol::WorkstreamState> drafted;
  if (draft && with_draft) drafted = NORLE_TRY(draft_state(*draft, record, *head));
  const protocol::WorkstreamState& state = drafted ? *drafted : *head;

  const std::string key = NORLE_TRY(normalize_repo_path(repo_->root(), path));
  // A file the state lacks comes back as none rather than an error, and is reported with the
  // normalized key.
  std::optional<std::string> bytes = NORLE_TRY(engine::read_state_file(state, key, object_store_));
  if (!bytes) return not_in_workstream(key, ws);
  return std::move(*bytes);
}

}  // namespace norle::workspace
