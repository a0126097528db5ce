// The server's change requests in the forms the workspace works with: the
// local change-request record (with a choice not yet sent shown as made),
// the integration group a change request belongs to, and the waiting
// stitch records of promotions held back by open change requests.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/records/local_change_request.h"
#include "norle/protocol/records/stitch_record.h"
#include "norle/server/pending_choices.h"

namespace norle::server {

// Whether the change request still waits for a choice.
bool is_open_request(const protocol::ChangeRequest& cr);

// The group origin of a server origin; an inherit without a changeset gets
// the all-zero hash.
protocol::GroupOrigin group_origin_of(const protocol::ChangeRequestOrigin& origin);

// The local record of a server change request: an open one with a pending
// choice shows as resolved with that choice; the group is
// integration_group_id of its workstream and origin; opened_by describes
// the origin.
protocol::local::ChangeRequestRecord local_change_request_of(
    const protocol::ChangeRequestRecord& record, const PendingChoices& pending);

// Each record converted, in order.
std::vector<protocol::local::ChangeRequestRecord> local_change_requests_of(
    std::span<const protocol::ChangeRequestRecord> records, const PendingChoices& pending);

// The records of `group` in `ws`, in order.
std::vector<protocol::ChangeRequestRecord> change_requests_in_group(
    std::span<const protocol::ChangeRequestRecord> records, std::string_view ws,
    const base::Uuid& group);

// One waiting stitch record per promoted changeset that open change
// requests hold back, in order of first appearance, its reason counting
// them: "<n> change request(s) to resolve".
std::vector<protocol::StitchRecord> waiting_promotions(
    std::span<const protocol::ChangeRequestRecord> records, std::string_view ws);

}  // namespace norle::server
