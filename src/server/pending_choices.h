// The choices made on the server's change requests that the server has not
// been told yet: `.norle/server/pending_choices.json`, one key per change
// request (its hyphenated lower-case id) holding "this_side", "other_side"
// or {"edited": "<text>"}.
//
// Several processes of one checkout may change the file: every change holds
// the "server-cache" file lock for read, change and write only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>

#include "norle/base/error.h"
#include "norle/base/uuid.h"
#include "norle/protocol/records/change_request.h"
#include "norle/store/objects/repo.h"

namespace norle::server {

// Ordered by the ids' 16 bytes.
using PendingChoices = std::map<base::Uuid, protocol::ResolutionChoice>;

// `<norle_dir>/server/pending_choices.json`.
std::filesystem::path pending_choices_path(const std::filesystem::path& norle_dir);

// The file's choices for showing them: a missing file, and one that cannot
// be read or parsed, give none. Never fails.
PendingChoices read_pending_choices(const std::filesystem::path& norle_dir);

// The file's choices for changing them: a missing file gives none; one that
// cannot be read or parsed fails ("reading <path>: ...", "parsing <path>:
// ..."), since writing over it would lose choices not yet sent.
base::Result<PendingChoices> load_pending_choices(const std::filesystem::path& norle_dir);

// Writes the file atomically as pretty JSON (an empty map as {}).
base::Status save_pending_choices(const std::filesystem::path& norle_dir,
                                  const PendingChoices& choices);

// Under the "server-cache" lock: loads the file, applies `change`, saves it
// (also when nothing changed), releases the lock. The lock's, the load's
// and the save's errors are returned; a file that does not load is kept.
base::Status update_pending_choices(const store::Repo& repo,
                                    const std::function<void(PendingChoices&)>& change);

}  // namespace norle::server
