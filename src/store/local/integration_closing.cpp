/*
 * Settles what an integration left open in a workstream's stored records. Closing a group also
 * moves the stitch that waited for it to norled or withdrawn and, for a promoted stitch that
 * norled, marks the source entry. Resolving or clearing a change request works on that one record
 * and leaves its group as it is, so a caller that wants both must ask for both. Records are saved
 * one by one, and the first failure ends the call with the earlier saves in place.
 */
#include "norle/store/local/integration_closing.h"

#include "norle/store/local/oplog.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "workstream_lifecycle.h"

namespace norle::store {

using protocol::ChangeRequestState;
using protocol::StitchLaneStatus;
using protocol::local::ChangeRequestRecord;

namespace {

// The first record of ws whose change request has the id.
base::Result<std::optional<ChangeRequestRecord>> find_change_request(const Repo& repo,
                                                                     std::string_view ws,
                                                                     const base::Uuid& id) {
  // An id that is not there gives an empty optional, while a failed read is an error, so callers
  // can tell the two apart.
  for (ChangeRequestRecord& record : NORLE_TRY(list_change_request_records(repo, ws))) {
    if (record.cr.id == id) return std::optional<ChangeRequestRecord>(std::move(record));
  }
  return std::optional<ChangeRequestRecord>();
}

// Marks the stitch records of ws that wait for `stitch` norled or withdrawn.
base::Status settle_waiting_stitch(const Repo& repo, std::string_view ws,
                                   const protocol::Hash& stitch,
                                   const std::optional<protocol::Hash>& norled) {
  // The scan goes on after a match, so several records of the same changeset are settled alike.
  for (protocol::StitchRecord& record : NORLE_TRY(list_stitch_records(repo, ws))) {
    if (record.changeset != stitch) continue;
    record.status = norled ? StitchLaneStatus{StitchLaneStatus::Norled{*norled}}
                           : StitchLaneStatus{StitchLaneStatus::Withdrawn{}};
    NORLE_TRY(save_stitch_record(repo, record));
    // promoted_from holds the source workstream and the changeset there. That entry is told it
    // reached ws once the stitch has norled; a withdrawn one leaves the source unmarked.
    if (norled && record.promoted_from) {
      NORLE_TRY(update_workstream_meta(repo, record.promoted_from->first,
                                       record.promoted_from->second, ws));
    }
  }
  return base::ok_status();
}

}  // namespace

// This short form goes into the operation log. An edited choice is logged as the word alone,
// without its text.
std::string resolution_choice_text(const protocol::ResolutionChoice& choice) {
  using R = protocol::ResolutionChoice;
  if (std::holds_alternative<R::ThisSide>(choice.v)) return "this";
  if (std::holds_alternative<R::OtherSide>(choice.v)) return "other";
  return "edited";
}

// Without a norled hash the waiting stitches count as withdrawn. With one, the same hash is given
// to the stitches of all the listed groups.
base::Status close_integration_groups(const Repo& repo, std::string_view ws,
                                      const std::vector<base::Uuid>& ids,
                                      const std::optional<protocol::Hash>& norled) {
  for (const base::Uuid& id : ids) {
    base::Result<protocol::IntegrationGroup> group = load_integration_group(repo, ws, id);
    // A group that cannot be loaded is passed over so that the remaining ids are still closed.
    if (!group.ok()) continue;
    group->open = false;
    NORLE_TRY(save_integration_group(repo, *group));
    if (group->waiting_stitch) {
      NORLE_TRY(settle_waiting_stitch(repo, ws, *group->waiting_stitch, norled));
    }
  }
  return base::ok_status();
}

base::Result<std::optional<ChangeRequestRecord>> resolve_change_request(
    const Repo& repo, const Actor& actor, std::string_view ws, const base::Uuid& id,
    const protocol::ResolutionChoice& choice, const std::optional<protocol::Hash>& draft_before) {
  std::optional<ChangeRequestRecord> record = NORLE_TRY(find_change_request(repo, ws, id));
  // An unknown id is handed back as empty before anything is saved or logged; the caller decides
  // whether that is an error.
  if (!record) return record;
  record->cr.state = ChangeRequestState{ChangeRequestState::Resolved{choice}};
  NORLE_TRY(save_change_request_record(repo, *record));
  // The log entry follows the saved record, and it alone keeps draft_before.
  NORLE_TRY(
      append_oplog_as(repo, actor,
                      Action{Action::ChangeRequestResolved{
                          std::string(ws), id, resolution_choice_text(choice), draft_before}}));
  return record;
}

// Puts the request back to open whatever its state was, and logs nothing. False means that no
// record has the id.
base::Result<bool> clear_stored_change_request_choice(const Repo& repo, std::string_view ws,
                                                      const base::Uuid& id) {
  std::optional<ChangeRequestRecord> record = NORLE_TRY(find_change_request(repo, ws, id));
  if (!record) return false;
  record->cr.state = ChangeRequestState{ChangeRequestState::Open{}};
  NORLE_TRY(save_change_request_record(repo, *record));
  return true;
}

}  // namespace norle::store
