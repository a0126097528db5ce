/*
 * Brings a sealed changeset into a workstream as its next history entry, or ends in a logged
 * refusal or in change requests alone. norle_stitch loads the head, carries the operations onto it
 * if they were sealed against another state, applies them, and sets aside what collides with newer
 * work of others. It then writes the objects first, next the workstream record that names them,
 * and last the closed groups and the log entry. find_newer_work picks what is set aside and writes
 * nothing itself.
 */
#include "local_stitch.h"

#include <set>
#include <string>

#include "carried_changeset.h"
#include "norle/engine/apply.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/carry.h"
#include "norle/engine/carry_changes.h"
#include "norle/engine/hold_back.h"
#include "norle/protocol/states/operation_report.h"
#include "norle/store/local/integration_closing.h"
#include "norle/store/local/integration_recording.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/local/oplog.h"
#include "norle/store/local/symbol_history.h"
#include "norle/store/local/workstream_records.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"
#include "workstream_lifecycle.h"

namespace norle::store {

using protocol::Changeset;
using protocol::Hash;
using protocol::Operation;
using protocol::SymbolId;
using protocol::WorkstreamMeta;
using protocol::WorkstreamState;
using protocol::local::NorledEntry;

namespace {

// Newer work is looked up this many changes deep per symbol.
constexpr std::size_t kNewerWorkChanges = 6;

std::string quoted(std::string_view ws) { return "'" + std::string(ws) + "'"; }

// Refuses the stitch: one rejected entry in the log, the reason as result.
class Rejection {
 public:
  // Holds references and a view, not copies, so an instance must not outlive the repo, actor, name
  // and hash it was built from.
  Rejection(const Repo& repo, const Actor& actor, std::string_view ws, const Hash& sealed)
      : repo_(repo), actor_(actor), ws_(ws), sealed_(sealed) {}

  base::Result<StitchResult> operator()(std::string reason,
                                        std::vector<SymbolId> symbols = {}) const {
    // The log entry takes a copy of the reason, because the result below moves it away. If the
    // append fails, the caller gets that error instead of a rejection.
    NORLE_TRY(append_oplog_as(repo_, actor_,
                              Action{Action::Rejected{std::string(ws_), sealed_, reason}}));
    return StitchResult{StitchRejected{std::move(reason), std::move(symbols), std::nullopt}};
  }

 private:
  const Repo& repo_;
  const Actor& actor_;
  std::string_view ws_;
  const Hash& sealed_;
};

// The text of an ApplyError inside `error`; none for any other error.
std::optional<std::string> apply_error_text(const base::Error& error) {
  // norle_stitch rests on this distinction: a text becomes a logged rejection, while an error
  // without one is passed on as a failure.
  const auto* failure = error.find<engine::ApplyFailure>();
  if (failure == nullptr) return std::nullopt;
  return failure->error().text();
}

// For a failure after parts of the stitch were already held back, which is returned as an error
// and not as a rejection. Without an ApplyError inside, the whole error is spelled out.
base::Error remainder_apply_error(const base::Error& error) {
  return base::Error("the rest of the stitch does not apply: " +
                     apply_error_text(error).value_or(error.to_string()));
}

std::string joined_labels(const std::vector<SymbolId>& symbols) {
  std::string labels;
  for (const SymbolId& symbol : symbols) {
    if (!labels.empty()) labels += ", ";
    labels += symbol.label();
  }
  return labels;
}

// Each symbol of the notes once, in the order met.
std::vector<SymbolId> conflicting_symbols(const std::vector<engine::ConflictNote>& notes) {
  std::vector<SymbolId> symbols;
  std::set<SymbolId> seen;
  for (const engine::ConflictNote& note : notes) {
    // The set only tells whether a symbol was met before; the vector keeps the order. Notes on a,
    // b, a give a, b.
    if (seen.insert(note.symbol).second) symbols.push_back(note.symbol);
  }
  return symbols;
}

std::vector<std::string> report_names(const Changeset& changeset, const WorkstreamState& before,
                                      const WorkstreamState& after) {
  std::vector<std::string> names;
  for (protocol::ReportLine& line : protocol::describe_operations(changeset.ops, before, after))
    names.push_back(std::move(line.name));
  return names;
}

}  // namespace

std::vector<engine::DescribedFinding> find_newer_work(const LocalBackend& backend,
                                                      const Actor& actor,
                                                      std::span<const NorledEntry> history,
                                                      const std::vector<Operation>& ops,
                                                      const WorkstreamState& head,
                                                      const WorkstreamState& stitched) {
  // Allowing reverts skips the history lookup too, and with no findings the caller norles the
  // stitch whole.
  if (backend.allow_revert()) return {};
  engine::ChangeAuthor person{actor.user, std::nullopt};
  if (actor.agent) person.agent = actor.agent->name;

  // Limits the comparison of the two states below to files the operations touch.
  engine::FileKeys paths;
  for (const Operation& op : ops) {
    for (std::string& file : op.touched_files()) paths.insert(std::move(file));
  }
  const std::vector<SymbolId> stale = engine::stale_op_targets(ops, head);
  const std::vector<engine::SymbolChange> changed =
      engine::changed_symbols_between(head, stitched, paths);
  // Two sources feed one lookup: the stale targets of the operations, and the symbols that differ
  // between head and stitched. A symbol in both is looked up once.
  std::set<SymbolId> symbols(stale.begin(), stale.end());
  for (const engine::SymbolChange& change : changed) symbols.insert(change.symbol);
  if (symbols.empty()) return {};

  const ChangedSymbols recent = symbols_changed_since(backend, backend.repo(), history, symbols,
                                                      std::nullopt, kNewerWorkChanges);
  // Overwrites are judged from the operations and what they had seen, reverts from the symbols
  // that really changed; both use the same recent changes and the same person.
  return engine::describe_newer_findings(engine::find_overwrites(ops, head, recent.changes, person),
                                         engine::find_reverts(changed, recent.changes, person));
}

// The metadata is read at the top and saved whole near the end with no lock in between, so keeping
// other writers of ws away is up to the caller.
base::Result<StitchResult> norle_stitch(const LocalBackend& backend, const Actor& actor,
                                        std::string_view ws, const Changeset& sealed,
                                        const protocol::Origin& origin,
                                        const std::vector<base::Uuid>& group_ids) {
  const Repo& repo = backend.repo();
  WorkstreamMeta meta = NORLE_TRY(active_workstream(repo, ws));
  // Copied, since meta.head is replaced further down while the old head is still needed for the
  // history and log entries.
  const Hash head_id = meta.head;
  const SharedState head = NORLE_TRY(load_state(repo, head_id));
  NORLE_TRY(store_changeset(repo, sealed));
  const Rejection reject(repo, actor, ws, sealed.id);
  const FsStore store(repo.objects_dir());

  // The changeset to norle: the sealed one, or it carried onto the head.
  std::optional<Changeset> rebuilt;
  const bool carried_forward = sealed.base_head != head_id;
  if (carried_forward) {
    base::Result<SharedState> base = load_state(repo, sealed.base_head);
    if (!base.ok()) {
      // Only a state the store does not hold at all is a head ws never
      // had; one that cannot be read is a failure to report, not a verdict.
      if (!base.error().holds<MissingState>()) return std::move(base).error();
      return reject("the stitch was sealed against head " + protocol::short_hash(sealed.base_head) +
                    ", which " + quoted(ws) + " never had");
    }
    // One conflict refuses the whole stitch. If parse was 0 when sealed and is 1 on the head, an
    // edit of parse to 2 is rejected; if only keep changed meanwhile, the edit is carried.
    auto carried = engine::carry_ops_strict(sealed.ops, **base, *head);
    if (auto* conflicts = std::get_if<std::vector<engine::ConflictNote>>(&carried)) {
      std::vector<SymbolId> symbols = conflicting_symbols(*conflicts);
      std::string reason =
          joined_labels(symbols) + " changed in " + quoted(ws) + " since the stitch was sealed";
      return reject(std::move(reason), std::move(symbols));
    }
    rebuilt = carried_changeset(sealed, head_id, std::get<engine::CarriedOps>(carried).ops);
  }
  // Points at sealed or into rebuilt, so rebuilt has to stay alive and filled for as long as this
  // is used.
  const Changeset* changeset = rebuilt ? &*rebuilt : &sealed;

  base::Result<WorkstreamState> applied = engine::apply_ops(*head, changeset->ops, store);
  if (!applied.ok()) {
    std::optional<std::string> reason = apply_error_text(applied.error());
    if (!reason) return std::move(applied).error();
    return reject(std::move(*reason));
  }
  // Equal ids mean the operations changed nothing, as with an empty list of operations.
  if (applied->id == head_id) {
    return reject("nothing to norle: " + quoted(ws) + " already has these changes");
  }

  ChangeRequestRecords held_back;
  if (std::holds_alternative<protocol::Origin::Stitch>(origin.v)) {
    const std::vector<engine::DescribedFinding> findings =
        find_newer_work(backend, actor, meta.history, changeset->ops, *head, *applied);
    if (!findings.empty()) {
      // Needs the state with the whole stitch applied, so it has to run before applied is replaced
      // by the remainder.
      held_back = NORLE_TRY(integrate_stitch_conflicts(backend, repo, actor, meta, sealed, *head,
                                                       *applied, findings));
      std::vector<SymbolId> symbols;
      for (const engine::DescribedFinding& finding : findings)
        symbols.push_back(finding.finding.symbol);
      // The base is the head already, whether or not the stitch was carried. With an edit of parse
      // held back and an addition of extra beside it, only the addition is kept.
      rebuilt = carried_changeset(*changeset, changeset->base_head,
                                  engine::newer_changes_for_ops(changeset->ops, symbols).kept);
      changeset = &*rebuilt;
      applied = engine::apply_ops(*head, changeset->ops, store);
      if (!applied.ok()) return remainder_apply_error(applied.error());
      // Nothing is left to norle: head and history stay as they are, and the change requests are
      // the whole outcome.
      if (applied->id == head_id) return StitchResult{StitchRouted{std::move(held_back)}};
    }
  }

  // Empties applied, which must not be read from here on.
  const auto stitched = std::make_shared<const WorkstreamState>(std::move(*applied));
  // The sealed changeset is stored already; only a rebuilt one is new.
  if (changeset != &sealed) NORLE_TRY(store_changeset(repo, *changeset));
  NORLE_TRY(store_state(repo, stitched));
  // Records both the changeset that went in and the one submitted; the two ids are equal unless
  // the changeset was rebuilt.
  NorledEntry entry{changeset->id,          sealed.id, head_id, stitched->id,
                    base::Timestamp::now(), origin,    {}};
  meta.history.push_back(entry);
  meta.head = stitched->id;
  // The new head takes effect here, so its changeset and state have to be in the store before this
  // step.
  NORLE_TRY(save_workstream_meta(repo, meta));
  NORLE_TRY(close_integration_groups(repo, ws, group_ids, changeset->id));
  NORLE_TRY(append_oplog_as(
      repo, actor,
      Action{Action::Norled{std::string(ws), changeset->id, sealed.id, head_id, stitched->id,
                            changeset->intent, report_names(*changeset, *head, *stitched)}}));
  NorledReport report{std::string(ws),
                      std::move(entry),
                      engine::signature_changes(*stitched, *head),
                      {},
                      std::move(held_back),
                      carried_forward,
                      false};
  return StitchResult{std::move(report)};
}

}  // namespace norle::store
