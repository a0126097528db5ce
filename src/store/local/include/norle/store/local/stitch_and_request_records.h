// The records kept in a workstream's folder beside its stream.json: stitch
// records (stitches/<changeset>.json), integration groups
// (integrations/<id>.json) and change-request records
// (change_requests/<id>.json). Saving the first record of a workstream
// makes its folders. No lock is taken here.
#pragma once

#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/uuid.h"
#include "norle/protocol/records/integration_group.h"
#include "norle/protocol/records/local_change_request.h"
#include "norle/protocol/records/stitch_record.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// Into the folder of the record's workstream, named by its changeset.
base::Status save_stitch_record(const Repo& repo, const protocol::StitchRecord& record);

// The workstream's stitch records by submitted_at, equal times in the order
// the folder lists them. Only "*.json" files are read; a missing folder and
// a file gone while listing are skipped; the first file that cannot be read
// ("reading <path>: ...") or parsed ("parsing <path>: ...") fails the
// listing.
base::Result<std::vector<protocol::StitchRecord>> list_stitch_records(const Repo& repo,
                                                                      std::string_view workstream);

// Into the folder of the group's workstream, named by its id.
base::Status save_integration_group(const Repo& repo, const protocol::IntegrationGroup& group);

// A missing group is "integration <first 8 of id> not found in
// '<workstream>'"; other failures "reading <path>: ..." and
// "parsing <path>: ...".
base::Result<protocol::IntegrationGroup> load_integration_group(const Repo& repo,
                                                                std::string_view workstream,
                                                                const base::Uuid& id);

// Into the folder of the record's workstream, named by the change
// request's id.
base::Status save_change_request_record(const Repo& repo,
                                        const protocol::local::ChangeRequestRecord& record);

// As list_stitch_records, ordered by opened_at, then by the change
// request's symbol.
base::Result<std::vector<protocol::local::ChangeRequestRecord>> list_change_request_records(
    const Repo& repo, std::string_view workstream);

}  // namespace norle::store
