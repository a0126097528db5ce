/*
 * Brings changes norled in a parent workstream down to its children. inherit_from_parent walks the
 * parent entries the child has not synced and splits each into operations, which become a new
 * changeset on the child's head, and requests, which become change requests in one integration
 * group. propagate_to_children runs this for the unarchived children not set to manual and goes on
 * into those whose head moved. Progress is kept in the child's parent_synced, which is saved after
 * the whole walk, while head moves are saved entry by entry.
 */
#include "inheritance.h"

#include "carried_changeset.h"
#include "norle/engine/apply.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/carry_changes.h"
#include "norle/store/local/integration_recording.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"

namespace norle::store {

using protocol::Changeset;
using protocol::Hash;
using protocol::Origin;
using protocol::WorkstreamMeta;
using protocol::local::NorledEntry;

namespace {

// True for an entry that reached the parent by promotion from `ws`: the change came from there, so
// it is not carried back. Entries of another origin give a null pointer and false.
bool promoted_from(const NorledEntry& entry, std::string_view ws) {
  const auto* promoted = std::get_if<Origin::Promoted>(&entry.origin.v);
  return promoted != nullptr && promoted->from == ws;
}

// Whether a failed apply is the change not applying to the child's head;
// a store that could not be read is a failure to report instead.
bool does_not_apply(const base::Error& error) {
  // An error that holds no ApplyError counts as a failure to report, too.
  const engine::ApplyError* failure = engine::find_apply_error(error);
  return failure != nullptr && !failure->is_store_failure();
}

// Carries one parent entry onto the child; its record is saved when that
// moves the child's head. The inherited changeset's id, if any: none when
// the change does not apply or changes nothing; a store failure is the
// error.
base::Result<std::optional<Hash>> norle_inherited(
    const Repo& repo, WorkstreamMeta& child, const std::string& parent, const NorledEntry& entry,
    const Changeset& parent_changeset, std::vector<protocol::Operation> ops,
    const SharedState& head, const engine::ObjectStore& store) {
  const Changeset changeset = carried_changeset(parent_changeset, child.head, std::move(ops));
  base::Result<protocol::WorkstreamState> applied = engine::apply_ops(*head, changeset.ops, store);
  if (!applied.ok()) {
    if (does_not_apply(applied.error())) return std::optional<Hash>();
    return std::move(applied).error();
  }
  // Equal state ids mean the operations left the child as it was, so no history entry is made.
  if (applied->id == child.head) return std::optional<Hash>();
  // The changeset and the state are stored before the record that names them, so a failure in
  // between leaves stream.json pointing at objects that exist.
  NORLE_TRY(store_changeset(repo, changeset));
  const Hash after = NORLE_TRY(
      store_state(repo, std::make_shared<const protocol::WorkstreamState>(std::move(*applied))));
  // Must come before child.head is replaced, since the entry takes the old head as its state
  // before. The origin keeps the parent's changeset id, which the carried changeset's own id does
  // not show.
  child.history.push_back(NorledEntry{changeset.id,
                                      changeset.id,
                                      child.head,
                                      after,
                                      base::Timestamp::now(),
                                      Origin{Origin::Inherited{parent, entry.changeset}},
                                      {}});
  child.head = after;
  NORLE_TRY(save_workstream_meta(repo, child));
  return std::optional<Hash>(changeset.id);
}

}  // namespace

// Works on one parent entry at a time, oldest first, each against the head the previous one left.
// The first error ends the walk, and what was saved until then stays.
base::Result<InheritOutcome> inherit_from_parent(const LocalBackend& backend, const Actor& actor,
                                                 std::string_view ws) {
  const Repo& repo = backend.repo();
  WorkstreamMeta child = NORLE_TRY(find_workstream_meta(repo, ws));
  if (!child.parent) return base::Error("'" + std::string(ws) + "' has no parent workstream");
  const std::string parent_name = *child.parent;
  const WorkstreamMeta parent = NORLE_TRY(find_workstream_meta(repo, parent_name));
  const FsStore store(repo.objects_dir());

  InheritOutcome outcome{child.slug, parent_name, {}, {}, 0};
  // parent_synced counts the parent entries already handled, so it is also the index of the first
  // new one: with 3 synced and 5 in the history, entries 3 and 4 are walked.
  for (std::size_t i = child.parent_synced; i < parent.history.size(); ++i) {
    const NorledEntry& entry = parent.history[i];
    if (promoted_from(entry, ws)) continue;
    const SharedState before = NORLE_TRY(load_state(repo, entry.state_before));
    const SharedState after = NORLE_TRY(load_state(repo, entry.state_after));
    // Loaded anew for each entry, because norle_inherited may have moved child.head in the pass
    // before.
    const SharedState head = NORLE_TRY(load_state(repo, child.head));
    engine::CarriedChanges carried =
        NORLE_TRY(engine::carry_changes(*before, *head, *after, store));
    const Changeset parent_changeset = NORLE_TRY(load_changeset(repo, entry.changeset));

    // Stays none without operations, and also when they do not apply or change nothing; the log
    // entry below is written either way.
    std::optional<Hash> norled;
    if (!carried.ops.empty()) {
      norled = NORLE_TRY(norle_inherited(repo, child, parent_name, entry, parent_changeset,
                                         std::move(carried.ops), head, store));
      if (norled) outcome.inherited.push_back(*norled);
    }
    std::uint64_t opened = 0;
    // Comes after the operations, so the child.head passed on here already includes them.
    if (!carried.requests.empty()) {
      const IntegrationRequest request{
          child.slug,
          {},
          std::move(carried.requests),
          protocol::GroupOrigin{protocol::GroupOrigin::Inherit{parent_name, entry.changeset}},
          child.head,
          true,
          std::nullopt,
          OtherSideSource{OtherSideSource::Stitch{entry.changeset}}};
      RecordedIntegration recorded = NORLE_TRY(record_integration(backend, repo, actor, request));
      opened = recorded.change_requests.size();
      for (auto& record : recorded.change_requests)
        outcome.change_requests.push_back(std::move(record));
    }
    NORLE_TRY(append_oplog_as(
        repo, actor,
        Action{Action::Inherited{parent_name, child.slug, entry.changeset, norled, opened}}));
  }

  // Read again instead of saving `child`, which would overwrite whatever else was written to the
  // record during the loop.
  WorkstreamMeta synced = NORLE_TRY(find_workstream_meta(repo, ws));
  // Counts skipped promotions as synced too. An error above returns before this point, so the next
  // run starts from the same entry again.
  synced.parent_synced = parent.history.size();
  synced.synced_parent_head = parent.head;
  NORLE_TRY(save_workstream_meta(repo, synced));
  return outcome;
}

// Appends to `outcomes` depth first, a child before its own children.
base::Status propagate_to_children(const LocalBackend& backend, const Actor& actor,
                                   std::string_view ws, std::vector<InheritOutcome>& outcomes) {
  const WorkstreamMeta meta = NORLE_TRY(find_workstream_meta(backend.repo(), ws));
  for (const WorkstreamMeta& child : NORLE_TRY(list_workstream_metas(backend.repo()))) {
    // A workstream without a parent holds no value here, which compares unequal to any name.
    if (child.parent != ws || child.archived_at) continue;
    if (child.settings.inherit == protocol::InheritMode::Manual) {
      // Manual children are only told how many entries wait: 7 in the history with 4 synced gives
      // 3. The check also keeps the unsigned subtraction from wrapping.
      if (child.parent_synced < meta.history.size()) {
        outcomes.push_back(InheritOutcome{
            child.slug, std::string(ws), {}, {}, meta.history.size() - child.parent_synced});
      }
      continue;
    }
    InheritOutcome outcome = NORLE_TRY(inherit_from_parent(backend, actor, child.slug));
    if (!outcome.inherited.empty()) {
      outcomes.push_back(std::move(outcome));
      // The child's history has grown, so its own children now have something to inherit.
      NORLE_TRY(propagate_to_children(backend, actor, child.slug, outcomes));
    } else if (!outcome.change_requests.empty()) {
      // Change requests alone leave the child's head in place, so the walk does not go deeper. An
      // outcome with neither is not reported.
      outcomes.push_back(std::move(outcome));
    }
  }
  return base::ok_status();
}

}  // namespace norle::store
