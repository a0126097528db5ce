/*
 * Carries norled stitches into another workstream and lets a workstream take in its parent's
 * changes. promote() checks both workstreams, then sends the stitches one by one through a single
 * Promotion, which turns the change between a stitch's two states into operations on the target's
 * current head. Depending on what is left of the change, it is norled, recorded as present, or
 * parked behind change requests. Refusals by the target become items of the report, while errors
 * end the walk. After a stitch is norled, the target's children are brought up to date before the
 * next one starts.
 */
#include "promotion.h"

#include <algorithm>

#include "carried_changeset.h"
#include "inheritance.h"
#include "local_stitch.h"
#include "norle/engine/carry_changes.h"
#include "norle/store/local/integration_recording.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "workstream_lifecycle.h"

namespace norle::store {

using protocol::Changeset;
using protocol::Hash;
using protocol::WorkstreamMeta;
using protocol::local::NorledEntry;

namespace {

// One stitch promoted from `source` into `target`.
class Promotion {
 public:
  Promotion(const LocalBackend& backend, const Actor& actor, std::string_view source,
            std::string_view target, PromoteReport& report)
      : backend_(backend),
        repo_(backend.repo()),
        actor_(actor),
        source_(source),
        target_(target),
        report_(report) {}

  base::Result<PromotedItem> run(const Hash& stitch) {
    // Both records are read anew for each stitch, since the one before may have moved the target's
    // head and added to promoted_to.
    const WorkstreamMeta source_meta = NORLE_TRY(find_workstream_meta(repo_, source_));
    const auto entry = std::find_if(source_meta.history.begin(), source_meta.history.end(),
                                    [&](const NorledEntry& e) { return e.changeset == stitch; });
    if (entry == source_meta.history.end()) {
      return base::Error("stitch " + protocol::short_hash(stitch) + " is not norled in '" +
                         source_ + "'");
    }
    // Also ends the second round of a stitch that is listed twice and was norled the first time.
    if (std::find(entry->promoted_to.begin(), entry->promoted_to.end(), target_) !=
        entry->promoted_to.end())
      return PromotedItem{PromotedItem::AlreadyPresent{stitch}};

    const WorkstreamMeta target_meta = NORLE_TRY(find_workstream_meta(repo_, target_));
    const SharedState head = NORLE_TRY(load_state(repo_, target_meta.head));
    const SharedState before = NORLE_TRY(load_state(repo_, entry->state_before));
    const SharedState after = NORLE_TRY(load_state(repo_, entry->state_after));
    // The state before the stitch is the common base of the target's head and the state after it.
    // With a base of 0 and a stitch that sets 1, a head still at 0 gives an operation, a head
    // already at 1 gives nothing, and a head at another value gives a change request.
    engine::CarriedChanges carried =
        NORLE_TRY(engine::carry_changes(*before, *head, *after, FsStore(repo_.objects_dir())));
    const Changeset changeset = NORLE_TRY(load_changeset(repo_, entry->changeset));

    // Tested before the operations: when one part collides, the parts that fit are not stitched
    // alone but go into the same integration request.
    if (!carried.requests.empty()) {
      return wait(stitch, target_meta.head, entry->changeset, std::move(carried));
    }
    if (carried.ops.empty()) {
      // The target has the change by another way. Noting it in the source lets the next promotion
      // stop at the promoted_to check, without loading the states.
      NORLE_TRY(update_workstream_meta(repo_, source_, stitch, target_));
      return PromotedItem{PromotedItem::AlreadyPresent{stitch}};
    }
    const Changeset promoted =
        carried_changeset(changeset, target_meta.head, std::move(carried.ops));
    const protocol::Origin origin{protocol::Origin::Promoted{source_, stitch}};
    StitchResult result = NORLE_TRY(norle_stitch(backend_, actor_, target_, promoted, origin, {}));
    // The source is not marked when the target refuses or routes the stitch, so it can be promoted
    // again later. The walk goes on with the next stitch.
    if (auto* rejected = std::get_if<StitchRejected>(&result)) {
      return PromotedItem{PromotedItem::Rejected{stitch, std::move(rejected->reason)}};
    }
    if (std::holds_alternative<StitchRouted>(result)) {
      return PromotedItem{PromotedItem::Rejected{stitch, "routed to other owners"}};
    }
    // The hash of the copy in the target, which is a changeset of its own with the target's head
    // as base. The source is marked and the log written only now, so neither names a promotion
    // that was refused.
    const Hash norled = std::get<NorledReport>(result).entry.changeset;
    NORLE_TRY(update_workstream_meta(repo_, source_, stitch, target_));
    NORLE_TRY(log_promoted(stitch, norled));
    // Adds to the outcomes of earlier stitches, so a child can appear once for each stitch that
    // was norled.
    NORLE_TRY(propagate_to_children(backend_, actor_, target_, report_.inherited));
    return PromotedItem{PromotedItem::Norled{stitch, norled}};
  }

 private:
  // The stitch collides with the target's own changes: its change requests
  // are opened in the target and a stitch record waits on their group.
  base::Result<PromotedItem> wait(const Hash& stitch, const Hash& target_head,
                                  const Hash& source_changeset, engine::CarriedChanges carried) {
    // Taken before the requests are moved into the integration request below.
    const std::size_t count = carried.requests.size();
    const IntegrationRequest request{
        target_,
        std::move(carried.ops),
        std::move(carried.requests),
        protocol::GroupOrigin{protocol::GroupOrigin::Promote{source_, stitch}},
        target_head,
        false,
        stitch,
        OtherSideSource{OtherSideSource::Stitch{source_changeset}}};
    // Comes before the stitch record, which needs the id of the new group.
    RecordedIntegration recorded = NORLE_TRY(record_integration(backend_, repo_, actor_, request));
    const protocol::StitchRecord record{
        stitch,
        target_,
        actor_.user,
        base::Timestamp::now(),
        protocol::StitchLaneStatus{protocol::StitchLaneStatus::Waiting{
            std::to_string(count) + " change request(s) to resolve"}},
        recorded.group.id,
        std::pair<std::string, Hash>(source_, stitch)};
    NORLE_TRY(save_stitch_record(repo_, record));
    // An empty hash in the log entry marks a promotion that is still waiting. The source's
    // promoted_to is left alone here for the same reason.
    NORLE_TRY(log_promoted(stitch, std::nullopt));
    return PromotedItem{PromotedItem::Waiting{stitch, std::move(recorded.change_requests)}};
  }

  base::Status log_promoted(const Hash& stitch, const std::optional<Hash>& norled) const {
    NORLE_TRY(
        append_oplog_as(repo_, actor_, Action{Action::Promoted{source_, target_, stitch, norled}}));
    return base::ok_status();
  }

  const LocalBackend& backend_;
  const Repo& repo_;
  const Actor& actor_;
  std::string source_;
  std::string target_;
  // Owned by promote(). run() adds only to `inherited`; the item it returns is put into `items` by
  // the caller.
  PromoteReport& report_;
};

}  // namespace

base::Result<PromoteReport> promote(const LocalBackend& backend, const Actor& actor,
                                    std::string_view source, const std::vector<Hash>& stitches,
                                    std::string_view target) {
  // Both checks come before the first stitch, so a missing or archived workstream leaves
  // everything unchanged.
  NORLE_TRY(active_workstream(backend.repo(), source));
  NORLE_TRY(active_workstream(backend.repo(), target));
  PromoteReport report;
  Promotion promotion(backend, actor, source, target, report);
  // An error returns in place of the report, so the items of the stitches that went in before it
  // are not handed back.
  for (const Hash& stitch : stitches) report.items.push_back(NORLE_TRY(promotion.run(stitch)));
  return report;
}

base::Result<std::vector<InheritOutcome>> refresh(const LocalBackend& backend, const Actor& actor,
                                                  std::string_view ws) {
  NORLE_TRY(active_workstream(backend.repo(), ws));
  std::vector<InheritOutcome> outcomes;
  outcomes.push_back(NORLE_TRY(inherit_from_parent(backend, actor, ws)));
  // The front is ws's own outcome, as nothing else has been added yet; the same vector then
  // collects those of its descendants.
  if (!outcomes.front().inherited.empty()) {
    NORLE_TRY(propagate_to_children(backend, actor, ws, outcomes));
  }
  return outcomes;
}

}  // namespace norle::store
