// Closing integration groups and recording, or forgetting, the choice made
// for a change request in the local store. No lock is taken here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/uuid.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/local_change_request.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/local/actor.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// "this", "other" or "edited".
std::string resolution_choice_text(const protocol::ResolutionChoice& choice);

// Closes each group of ws that loads (others are skipped) and settles the
// stitch records waiting on it: norled with `norled` when given (and the
// promotion recorded on the source workstream), else withdrawn.
base::Status close_integration_groups(const Repo& repo, std::string_view ws,
                                      const std::vector<base::Uuid>& ids,
                                      const std::optional<protocol::Hash>& norled);

// Resolves the first change-request record of ws with the id and logs
// change_request_resolved; none without such a record.
base::Result<std::optional<protocol::local::ChangeRequestRecord>> resolve_change_request(
    const Repo& repo, const Actor& actor, std::string_view ws, const base::Uuid& id,
    const protocol::ResolutionChoice& choice, const std::optional<protocol::Hash>& draft_before);

// Opens the first record with the id again; false, writing nothing, without
// one.
base::Result<bool> clear_stored_change_request_choice(const Repo& repo, std::string_view ws,
                                                      const base::Uuid& id);

}  // namespace norle::store
