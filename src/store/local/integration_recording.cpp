/*
 * Turns symbols that two sides changed into stored change requests under one integration group.
 * integrate_stitch_conflicts builds the base, this side and other side of each finding and hands
 * them to record_integration, which can also be called directly. There each request gets its
 * author details, is saved as open and is logged. The group that lists their ids is saved last, so
 * a stored group names requests that were written before it.
 */
#include "norle/store/local/integration_recording.h"

#include <algorithm>
#include <optional>
#include <string>

#include "norle/engine/carry_changes.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/protocol/values/symbol_names.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/local/symbol_history.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"

namespace norle::store {

using protocol::ChangeRequest;
using protocol::Changeset;
using protocol::SymbolId;
using protocol::WorkstreamState;
using protocol::local::ChangeRequestRecord;
using protocol::local::NorledEntry;

namespace {

// What tells one version of the symbol from another in a state: the file
// hash of a whole file, else the full text of its first segment; none when
// the state lacks it.
std::optional<std::string> symbol_fingerprint(const WorkstreamState& state,
                                              const SymbolId& symbol) {
  const auto file = state.files.find(symbol.file);
  // Two missing versions compare equal, so an entry that never had the symbol counts as no change,
  // while adding or deleting it counts as one.
  if (file == state.files.end()) return std::nullopt;
  if (protocol::is_file_symbol(symbol)) return protocol::file_hash_cached(file->second).to_hex();
  const protocol::Segment* segment = file->second->find_segment(symbol);
  if (segment == nullptr) return std::nullopt;
  std::string text;
  segment->render_into(text);
  return text;
}

// Stamps this side from the newest entry that made the symbol's current
// version; entries whose states cannot be read are passed over.
void stamp_this_side(const RepoBackend& backend, std::span<const NorledEntry> history,
                     ChangeRequest& request) {
  // The search stops after kHistorySearchDepth entries; a version made earlier than that stays
  // without a stamp.
  const std::size_t depth = std::min(history.size(), kHistorySearchDepth);
  for (std::size_t walked = 0; walked < depth; ++walked) {
    // Walks from the back, where the newest entry is: with 3 entries, walked 0, 1 and 2 give
    // indexes 2, 1 and 0.
    const NorledEntry& entry = history[history.size() - 1 - walked];
    base::Result<SharedState> before = backend.read_state(entry.state_before);
    if (!before.ok()) continue;
    base::Result<SharedState> after = backend.read_state(entry.state_after);
    if (!after.ok()) continue;
    // Equal fingerprints mean this entry left the symbol alone. If the states run from body 0 to 1
    // to 1, the newest entry is skipped and the one that turned 0 into 1 is used.
    if (symbol_fingerprint(**before, request.symbol) == symbol_fingerprint(**after, request.symbol))
      continue;
    if (base::Result<Changeset> changeset = backend.read_changeset(entry.changeset); changeset.ok())
      stamp_symbol_version(request.this_side, *changeset);
    // The search ends even when the changeset could not be read, because an older entry would have
    // made a different version and its author would be wrong here.
    return;
  }
}

}  // namespace

// Fills in where the version came from and leaves its text alone.
void stamp_symbol_version(protocol::SymbolVersion& version, const Changeset& changeset) {
  version.changeset = changeset.id;
  version.author = changeset.author;
  version.agent = changeset.agent;
  version.intent = changeset.intent;
  version.why = changeset.why;
}

base::Result<RecordedIntegration> record_integration(const RepoBackend& backend, const Repo& repo,
                                                     const Actor& actor,
                                                     const IntegrationRequest& request) {
  // Read before anything is written, so an unknown workstream fails without leaving records. Its
  // history is what this side is stamped from.
  const protocol::WorkstreamMeta meta = NORLE_TRY(backend.get_workstream(request.workstream));
  std::optional<Changeset> other_changeset;
  if (const auto* stitch = std::get_if<OtherSideSource::Stitch>(&request.other_side.v)) {
    // A changeset that cannot be read is not an error here: the requests are still recorded, with
    // the other side left as the caller gave it.
    if (base::Result<Changeset> read = backend.read_changeset(stitch->changeset); read.ok())
      other_changeset = std::move(*read);
  }
  const bool other_is_draft = std::holds_alternative<OtherSideSource::Draft>(request.other_side.v);

  RecordedIntegration recorded;
  protocol::IntegrationGroup& group = recorded.group;
  group.id = base::Uuid::new_v4();
  group.workstream = request.workstream;
  group.origin = request.origin;
  group.this_state = request.this_state;
  group.clean_ops = request.clean_ops;
  group.clean_applied = request.clean_applied;
  group.waiting_stitch = request.waiting_stitch;
  group.open = true;
  group.created_at = base::Timestamp::now();
  const std::string origin_text = group.origin.describe();

  for (const ChangeRequest& change_request : request.change_requests) {
    // The request is copied into the record, so the stamps and the state below do not touch the
    // caller's list.
    ChangeRequestRecord record{change_request, request.workstream, group.id, base::Timestamp::now(),
                               actor.user};
    ChangeRequest& cr = record.cr;
    stamp_this_side(backend, meta.history, cr);
    if (other_changeset) {
      stamp_symbol_version(cr.other_side, *other_changeset);
    } else if (other_is_draft) {
      cr.other_side.author = actor.user;
      cr.other_side.agent = actor.agent;
      cr.other_side.intent = "your private draft";
    }
    // Set here whatever state the caller passed in, since a newly recorded request has not been
    // decided.
    cr.state = protocol::ChangeRequestState{protocol::ChangeRequestState::Open{}};
    // Each request is saved before the log mentions it. A failure partway returns before the group
    // is saved, so no group points at an incomplete set.
    NORLE_TRY(save_change_request_record(repo, record));
    NORLE_TRY(append_oplog_as(repo, actor,
                              Action{Action::ChangeRequestOpened{request.workstream, cr.id,
                                                                 cr.symbol.label(), origin_text}}));
    group.change_requests.push_back(cr.id);
    recorded.change_requests.push_back(std::move(record));
  }
  NORLE_TRY(save_integration_group(repo, group));
  return recorded;
}

base::Result<ChangeRequestRecords> integrate_stitch_conflicts(
    const RepoBackend& backend, const Repo& repo, const Actor& actor,
    const protocol::WorkstreamMeta& record, const Changeset& sealed, const WorkstreamState& head,
    const WorkstreamState& stitched, std::span<const engine::DescribedFinding> findings) {
  const FsStore store(repo.objects_dir());
  // Serves as the base when no earlier state is known, so the symbol then counts as absent from
  // the base.
  const WorkstreamState empty = WorkstreamState::from_files({});
  // The fields are given by position, so their order must match IntegrationRequest. The two empty
  // lists include the change requests, which are added below; no stitch waits for this group.
  IntegrationRequest request{
      record.slug, {},   {},           protocol::GroupOrigin{protocol::GroupOrigin::Draft{}},
      head.id,     true, std::nullopt, OtherSideSource{OtherSideSource::Stitch{sealed.id}}};
  for (const engine::DescribedFinding& described : findings) {
    const engine::NewerFinding& finding = described.finding;
    // The base is the state before the oldest change the finding rests on.
    SharedState base_state;
    // The last element of changes is taken as the oldest. With changes c3 and c2 in that order,
    // the base is the state_before of c2's entry, which has neither change. No changes, an entry
    // not found or an unreadable state all leave the base empty.
    if (!finding.changes.empty()) {
      const auto entry =
          std::find_if(record.history.begin(), record.history.end(),
                       [&](const NorledEntry& e) { return e.changeset == finding.changes.back(); });
      if (entry != record.history.end()) {
        if (base::Result<SharedState> loaded = load_state(repo, entry->state_before); loaded.ok())
          base_state = std::move(*loaded);
      }
    }
    ChangeRequest cr;
    cr.symbol = finding.symbol;
    cr.base = engine::side_text(base_state ? *base_state : empty, finding.symbol, store);
    cr.this_side = engine::side_text(head, finding.symbol, store);
    cr.other_side = engine::side_text(stitched, finding.symbol, store);
    // The id is computed from the symbol and the three texts, so they have to be set before this
    // call.
    cr.id = engine::server_change_request_id(record.slug, cr.symbol, cr.base, cr.this_side,
                                             cr.other_side);
    request.change_requests.push_back(std::move(cr));
  }
  return NORLE_TRY(record_integration(backend, repo, actor, request)).change_requests;
}

}  // namespace norle::store
