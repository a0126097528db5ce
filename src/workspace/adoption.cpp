/*
 * Takes the operations on given files out of other sessions' drafts and stacks them on the
 * caller's own draft state. Each matching draft is split in two: the part that moves is carried
 * onto the growing state, and the part that stays must still apply without it. Results collect in
 * one Adoption, with a takeover entry for each session that gave something up and a decision
 * record explaining the change. An error in any session abandons the whole attempt, because that
 * Adoption is local until the final return.
 */
#include "adoption.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/decisions/decision_record.h"
#include "norle/decisions/decision_toml.h"
#include "norle/decisions/summary_line.h"
#include "norle/engine/apply.h"
#include "norle/engine/carry.h"
#include "norle/protocol/states/operation_report.h"
#include "norle/store/local/decision_ids.h"
#include "norle/store/local/symbol_history.h"
#include "norle/store/objects/drafts.h"
#include "repo_path_input.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

using Paths = std::set<std::string, std::less<>>;

std::string joined(const Paths& paths) {
  return comma_joined(std::vector<std::string>(paths.begin(), paths.end()));
}

// The paths of every operation that touches one of `targets`, with the
// other end of a move.
Paths taken_paths(const std::vector<protocol::Operation>& ops,
                  const std::vector<std::string>& targets) {
  // With target `src`, a move from `src/a.cpp` to `lib/a.cpp` puts both paths in the set. The
  // caller then splits the draft by this set rather than by the targets, so a separate edit of
  // `lib/a.cpp` goes along with the move.
  Paths taken;
  for (const protocol::Operation& op : ops) {
    const std::vector<std::string> files = op.touched_files();
    if (std::ranges::none_of(files,
                             [&](const std::string& f) { return path_in_targets(f, targets); })) {
      continue;
    }
    taken.insert(files.begin(), files.end());
  }
  return taken;
}

// The awaited suggestion names a target under one of `targets`.
bool awaits_in(const protocol::Awaiting& awaiting, const std::vector<std::string>& targets) {
  // A target such as `src/a.cpp::run` is cut at the first `::` and matched as `src/a.cpp`; one
  // without `::` is matched whole.
  return std::ranges::any_of(awaiting.targets, [&](const auto& entry) {
    const std::string_view target = entry.first;
    const std::size_t split = target.find("::");
    return path_in_targets(split == std::string_view::npos ? target : target.substr(0, split),
                           targets);
  });
}

// "YYYY-MM-DD HH:MM:SS[.fraction] UTC".
std::string utc_text(base::Timestamp at) {
  // The last character dropped here is the RFC 3339 `Z`, which the ` UTC` suffix replaces.
  std::string text = at.to_rfc3339();
  std::ranges::replace(text, 'T', ' ');
  text.pop_back();
  return text + " UTC";
}

// The nanosecond parts are subtracted as signed 64-bit values because their difference can be
// negative: from 10.9 s to 12.1 s gives 2 s minus 0.8 s, so 1.2 s.
std::chrono::nanoseconds time_between(base::Timestamp from, base::Timestamp to) {
  return std::chrono::seconds(to.unix_seconds() - from.unix_seconds()) +
         std::chrono::nanoseconds(std::int64_t{to.nanos()} - std::int64_t{from.nanos()});
}

// Lists each label once, in the order first seen, even when several notes concern the same symbol.
std::string conflict_labels(const std::vector<engine::ConflictNote>& conflicts) {
  std::vector<std::string> labels;
  for (const engine::ConflictNote& note : conflicts) {
    std::string label = note.symbol.label();
    if (std::ranges::find(labels, label) == labels.end()) labels.push_back(std::move(label));
  }
  return comma_joined(labels);
}

}  // namespace

// Used when the operations left behind depend on the ones being taken, so splitting the draft
// would break its owner's half.
base::Error adopt_conflict(std::string_view paths_text, std::string_view session,
                           const base::Error& cause) {
  return base::Error("can't take " + std::string(paths_text) + " out of " + std::string(session) +
                     "'s draft: the rest of it would not apply (" + engine_text(cause) + ")");
}

base::Result<std::optional<Adoption>> WorkspaceImpl::adopt(
    std::string_view ws, const DraftOnHead& own, const std::vector<std::string>& arguments,
    const std::vector<std::string>& from) const {
  // Drafts are split by whole file, so a symbol argument is refused before it can be read as a
  // path.
  for (const std::string& argument : arguments) {
    if (argument.find("::") != std::string::npos) {
      return base::Error("--adopt takes files or folders, not symbols ('" + argument + "').");
    }
  }
  std::vector<std::string> targets;
  for (const std::string& argument : arguments) {
    targets.push_back(NORLE_TRY(normalize_repo_path(repo_->root(), argument)));
  }

  Adoption adoption;
  // Starting from the caller's draft state, not the head, makes adopted work land on top of the
  // caller's own edits. Later sessions in the loop also see what earlier ones contributed.
  adoption.state = *own.draft_state;
  Paths adopted;
  std::vector<std::string> holders;
  std::vector<protocol::Anchor> anchors;
  const base::Timestamp now = base::Timestamp::now();
  for (const std::string& session : store::sessions_with_draft(*repo_, ws)) {
    if (session == actor_.session) continue;
    // An empty `from` means no filter, so every other session's draft is considered.
    if (!from.empty() && std::ranges::find(from, session) == from.end()) continue;
    std::optional<protocol::Draft> draft = NORLE_TRY(store::load_draft(*repo_, session, ws));
    if (!draft || draft->ops.empty()) continue;
    const Paths taken_set = taken_paths(draft->ops, targets);
    if (taken_set.empty()) continue;
    const std::string paths_text = joined(taken_set);

    // Both lists keep the draft's original order, which matters because operations are applied in
    // sequence.
    std::vector<protocol::Operation> taken;
    std::vector<protocol::Operation> rest;
    for (const protocol::Operation& op : draft->ops) {
      const bool touches = std::ranges::any_of(
          op.touched_files(), [&](const std::string& file) { return taken_set.contains(file); });
      (touches ? taken : rest).push_back(op);
    }
    // Both halves are checked against the head this draft was based on, since its operations were
    // written for that state and the workstream may have advanced.
    const store::SharedState base = NORLE_TRY(backend_->read_state(draft->base_head));
    // Only success matters here; the resulting state is discarded. The owner's remaining state is
    // computed further down, against the current head.
    if (base::Result<protocol::WorkstreamState> kept =
            engine::apply_ops(*base, rest, object_store_);
        !kept.ok()) {
      return adopt_conflict(paths_text, session, kept.error());
    }
    // The taken half must also apply by itself. Its before and after states supply the anchors for
    // the decision record.
    const protocol::WorkstreamState taken_state =
        NORLE_TRY(engine::apply_ops(*base, taken, object_store_));
    std::ranges::move(protocol::decision_anchors_for_operations(taken, *base, taken_state),
                      std::back_inserter(anchors));
    // Carrying re-targets the operations from the old base to the accumulated state. Any conflict
    // stops the adoption rather than picking a winner.
    engine::CarryOutcome carried = engine::carry_ops(taken, *base, adoption.state);
    if (!carried.conflicts.empty()) {
      return base::Error("Can't adopt " + paths_text + " from " + session + ": " +
                         conflict_labels(carried.conflicts) + " changed in '" + std::string(ws) +
                         "' or in your draft since they drafted it.");
    }
    adoption.state = NORLE_TRY(engine::apply_ops(adoption.state, carried.ops, object_store_));

    // A copy, because the untouched draft is also handed over in the takeover below. `rest` is
    // moved from here and must not be read afterwards.
    protocol::Draft remaining = *draft;
    remaining.ops = std::move(rest);
    std::erase_if(remaining.awaiting,
                  [&](const protocol::Awaiting& awaiting) { return awaits_in(awaiting, targets); });
    remaining.updated_at = now;
    // Must run before `remaining` is moved into the takeover.
    protocol::WorkstreamState remaining_state =
        NORLE_TRY(draft_state(remaining, own.info, *own.head_state));

    // Measured from the original draft, as `remaining.updated_at` has just been set to `now` and
    // would give zero.
    const std::chrono::nanoseconds age = time_between(draft->updated_at, now);
    holders.push_back(session + " (draft last changed " + format_age(age) + " ago)");
    adopted.insert(taken_set.begin(), taken_set.end());
    adoption.takeovers.push_back(Takeover{session, std::move(*draft), std::move(remaining),
                                          paths_text, std::move(remaining_state), own.info.head,
                                          age});
  }

  // Finding nothing is only a notice with an empty optional when the caller named sessions, but an
  // error when every session was searched.
  if (adopted.empty()) {
    if (!from.empty()) {
      push_notice(NoticeKind::Note, {},
                  comma_joined(from) + " hold(s) nothing of " + comma_joined(arguments) +
                      " in a draft in '" + std::string(ws) + "'.");
      return std::optional<Adoption>();
    }
    return base::Error("No other agent's draft in '" + std::string(ws) + "' holds " +
                       comma_joined(arguments) +
                       ". 'norle drafts --all-sessions' lists who holds what.");
  }

  adoption.paths.assign(adopted.begin(), adopted.end());
  const std::string paths_text = comma_joined(adoption.paths);
  // Each holder reads like `s1 (draft last changed ... ago)`, so cutting at the first space
  // recovers `s1`. This relies on session names containing no space.
  std::vector<std::string> names;
  for (const std::string& holder : holders) names.push_back(holder.substr(0, holder.find(' ')));
  const std::string title =
      decisions::summarize_line("Adopt " + paths_text + " from " + comma_joined(names), 80);
  const std::string why = decisions::summarize_line(
      "Drafted by " + comma_joined(holders) + " and not stitched; taken over by " + actor_.session +
          " so it reaches '" + std::string(ws) + "'. Their draft keeps the rest.",
      240);
  const base::Timestamp created = base::Timestamp::now();
  // The seed text combines paths, creation time and session, so adopting the same files again
  // later produces a different seed.
  const std::string id = store::next_decision_id(
      repo_->root(), "adopt\n" + paths_text + "\n" + utc_text(created) + "\n" + actor_.session);
  decisions::DecisionRecord record =
      NORLE_TRY(decisions::DecisionRecord::create(id, title, why, actor_.user, created));
  record.intent = title;
  if (actor_.agent) record.agent = decisions::AgentRef::from_agent_info(*actor_.agent);
  // Anchors were gathered across all sessions, so the same symbol may appear more than once until
  // it is deduplicated by label.
  record.anchors = store::dedupe_symbols_by_label(std::move(anchors));
  // Validation comes before the path and text are produced, so an invalid record never reaches the
  // returned Adoption.
  NORLE_TRY(decisions::validate_decision(record));
  adoption.decision_file = NORLE_TRY(decisions::decision_path(id));
  adoption.decision_text = NORLE_TRY(decisions::to_toml(record));
  return std::optional<Adoption>(std::move(adoption));
}

}  // namespace norle::workspace
