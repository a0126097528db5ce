// Adding the edits on disk to the session's draft. The draft's operations
// are re-derived from the workstream's head on every add: the files
// concerned are read as the draft has them, the edits on disk laid over
// them, and the diff from the head to that result becomes the draft.

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "norle/engine/apply.h"
#include "norle/engine/carry_changes.h"
#include "norle/store/checkout_writes.h"
#include "norle/store/drafts.h"
#include "norle/store/symbol_merge.h"
#include "norle/workspace/disk_bookkeeping.h"
#include "norle/workspace/labels.h"
#include "norle/workspace/other_drafts.h"
#include "norle/workspace/repo_path_input.h"
#include "norle/workspace/workspace.h"

namespace norle::workspace {
namespace {

using Paths = std::set<std::string, std::less<>>;

// "<file>::<symbol>", split at the first "::"; none for a file or folder.
std::optional<std::pair<std::string_view, std::string_view>> symbol_target(
    std::string_view target) {
  const std::size_t split = target.find("::");
  if (split == std::string_view::npos) return std::nullopt;
  return std::pair{target.substr(0, split), target.substr(split + 2)};
}

void insert_matching(Paths& into, const std::string& target, const auto& keyed) {
  const std::vector<std::string> targets{target};
  for (const auto& entry : keyed) {
    if (path_in_targets(entry.first, targets)) into.insert(entry.first);
  }
}

std::vector<std::string> report_labels(const AddReport& report) {
  std::vector<std::string> labels;
  labels.reserve(report.size());
  for (const protocol::ReportLine& line : report) labels.push_back(line.name);
  return labels;
}

// Whether a render left every file on disk as it was.
bool wrote_nothing(const store::RenderOutcome& outcome) {
  return outcome.written.empty() && outcome.removed.empty() && outcome.merged.empty();
}

}  // namespace

base::Result<AddReport> Workspace::add(const std::vector<std::string>& targets) {
  return add_with_scan(targets, AddOptions{}, std::nullopt);
}

base::Result<AddReport> Workspace::add(const std::vector<std::string>& targets,
                                       ScannedDisk scanned) {
  return add_with_scan(targets, AddOptions{}, std::move(scanned));
}

base::Result<AddReport> Workspace::add_to_draft(const std::vector<std::string>& targets,
                                                const AddOptions& options) {
  return add_with_scan(targets, options, std::nullopt);
}

base::Result<AddReport> Workspace::add_with_scan(const std::vector<std::string>& given_targets,
                                                 const AddOptions& options,
                                                 std::optional<ScannedDisk> scanned) {
  const std::string ws = NORLE_TRY(current_workstream());
  std::vector<std::string> targets = given_targets;
  if (targets.empty()) targets.emplace_back(".");

  if (!options.adopt.empty()) {
    std::vector<std::string> adopt_paths;
    for (const std::string& path : options.adopt) {
      adopt_paths.push_back(NORLE_TRY(normalize_repo_path(repo_->root(), path)));
    }
    std::vector<std::string> holders = read_drafts_of(
        store::sessions_with_draft(*repo_, ws), *this, ws,
        [&adopt_paths](std::string_view path) { return path_in_targets(path, adopt_paths); });
    if (!options.from.empty()) {
      std::erase_if(holders, [&options](const std::string& session) {
        return std::ranges::find(options.from, session) == options.from.end();
      });
    }
    NORLE_TRY(lock_sessions(holders));
  }

  const DraftOnHead view = NORLE_TRY(carry_draft_forward(ws));
  NORLE_TRY(check_rendered_workstream(ws, view.draft_state));
  const store::RenderOutcome kept = NORLE_TRY(
      keep_unadded_edits(ws, std::make_shared<const protocol::WorkstreamState>(view.draft_state)));

  std::optional<Adoption> adoption;
  Paths adopted;
  if (!options.adopt.empty()) {
    adoption = NORLE_TRY(adopt(ws, view, options.adopt, options.from));
    if (adoption) {
      targets.insert(targets.end(), adoption->paths.begin(), adoption->paths.end());
      adopted.insert(adoption->paths.begin(), adoption->paths.end());
    }
  }
  const protocol::WorkstreamState& pre_adoption = view.draft_state;
  const protocol::WorkstreamState& draft_state = adoption ? adoption->state : view.draft_state;

  // Read once: the scan saves it, the older-copy rules read it, the files
  // brought up to the head change and save it. A caller's scan saved it
  // already, and stands while the disk is as it was.
  store::DiskIndex index = store::load_disk_index(*repo_);
  store::DiskScan scan;
  if (scanned && scanned->base == draft_state.id && wrote_nothing(kept)) {
    scan = std::move(scanned->scan);
  } else {
    scan = NORLE_TRY(scan_disk(draft_state, index));
  }

  engine::Contents before;
  if (adoption) {
    before = NORLE_TRY(store::read_state_contents(draft_state, object_store_));
  } else {
    Paths concerned = engine::changed_paths(draft_state, view.head_state);
    for (const auto& [path, bytes] : scan.changed) concerned.insert(path);
    for (const std::string& target : targets) {
      if (const auto symbol = symbol_target(target)) {
        base::Result<std::string> file = normalize_repo_path(repo_->root(), symbol->first);
        if (file.ok()) concerned.insert(std::move(file).value());
      }
    }
    before = NORLE_TRY(
        store::read_state_contents(store::restrict_state(draft_state, concerned), object_store_));
  }
  engine::Contents new_contents = before;

  const ForeignEdits foreign = NORLE_TRY(foreign_draft_edits(ws, view, scan.changed, adopted));
  if (!foreign.left_out.empty()) {
    push_notice(NoticeKind::LeftOutForeign, foreign.left_out,
                "Left out edits on disk that are in another agent's draft in '" + ws +
                    "' (not yours to add): " + comma_joined(foreign.left_out) + ".");
  }

  const std::optional<protocol::Hash> unrecorded_head = unrecorded_copy_head(*this, ws, view.info);
  FileOutcomes outcomes;
  for (const auto& [path, bytes] : foreign.files) {
    FileOutcome outcome =
        NORLE_TRY(older_copy_outcome(ws, view, index, unrecorded_head, path, bytes));
    if (outcome.content) {
      new_contents.insert_or_assign(path, *outcome.content);
    } else {
      new_contents.erase(path);
    }
    outcomes.emplace(path, std::move(outcome));
  }

  engine::Contents after = before;
  Paths selected;
  for (const std::string& target : targets) {
    if (const auto symbol = symbol_target(target)) {
      const std::string file = NORLE_TRY(normalize_repo_path(repo_->root(), symbol->first));
      NORLE_TRY(store::resolve_add_target(object_store_, draft_state, after, new_contents, file,
                                          symbol->second));
      selected.insert(file);
      continue;
    }
    const std::string normalized = NORLE_TRY(normalize_repo_path(repo_->root(), target));
    Paths matching;
    insert_matching(matching, normalized, draft_state.files);
    insert_matching(matching, normalized, new_contents);
    insert_matching(matching, normalized, outcomes);
    if (matching.empty()) {
      // A leftover of the files rendered before, removed just now: the
      // caller's scan saw it, but there is nothing left to add.
      if (std::ranges::find(kept.removed, normalized) != kept.removed.end()) continue;
      return base::Error("'" + target + "' does not match any file on disk or in '" + ws + "'.");
    }
    for (const std::string& path : matching) {
      if (const auto found = new_contents.find(path); found != new_contents.end()) {
        after.insert_or_assign(path, found->second);
      } else {
        after.erase(path);
      }
      selected.insert(path);
    }
  }

  FileOutcomes selected_outcomes;
  for (auto& [path, outcome] : outcomes) {
    if (!selected.contains(path)) continue;
    for (const std::string& message : outcome.messages) {
      push_notice(NoticeKind::Note, {}, message);
    }
    selected_outcomes.emplace(path, std::move(outcome));
  }
  if (adoption) after.insert_or_assign(adoption->decision_file, adoption->decision_text);

  if (after == before && !adoption) {
    NORLE_TRY(
        bring_older_files_up(ws, view, draft_state, {}, scan.changed, selected_outcomes, index));
    return AddReport{};
  }

  const engine::Contents reference =
      adoption ? NORLE_TRY(store::read_state_contents(pre_adoption, object_store_)) : before;
  NORLE_TRY(check_secrets(after, reference));

  const std::vector<protocol::Operation> report_ops =
      NORLE_TRY(diff_file_maps(object_store_, pre_adoption, after, changed_keys(reference, after)));

  const Paths changed_on_disk = changed_keys(before, after);
  Paths drafted = changed_on_disk;
  drafted.merge(engine::changed_paths(draft_state, view.head_state));
  protocol::Draft new_draft = view.draft;
  new_draft.ops = NORLE_TRY(diff_file_maps(object_store_, view.head_state, after, drafted));
  new_draft.base_head = view.info.head;
  new_draft.updated_at = base::Timestamp::now();
  for (const auto& [path, outcome] : selected_outcomes) {
    for (const CopyConflict& conflict : outcome.conflicts) {
      new_draft.seen.insert_or_assign(conflict.symbol.label(), conflict.copy_version);
    }
  }
  Paths labels;
  for (const protocol::Operation& op : new_draft.ops) {
    for (std::string& label : operation_labels(op)) labels.insert(std::move(label));
  }
  std::erase_if(new_draft.seen,
                [&labels](const auto& entry) { return !labels.contains(entry.first); });

  base::Result<protocol::WorkstreamState> applied =
      engine::apply_ops(view.head_state, new_draft.ops, object_store_);
  if (!applied.ok()) return base::Error(engine_text(applied.error()));
  const auto new_state =
      std::make_shared<const protocol::WorkstreamState>(std::move(applied).value());

  AddReport report = protocol::describe_operations(report_ops, pre_adoption, *new_state);
  NORLE_TRY(write_draft(ws, view.draft, new_draft, report_labels(report), protocol::DraftVia::Add));
  if (adoption) NORLE_TRY(record_adoption(ws, *adoption));
  note_rendered_head(new_state->id, view.info.head);
  NORLE_TRY(record_rendered(ws, new_state));
  NORLE_TRY(
      bring_older_files_up(ws, view, *new_state,
                           std::vector<std::string>(changed_on_disk.begin(), changed_on_disk.end()),
                           scan.changed, selected_outcomes, index));
  return report;
}

}  // namespace norle::workspace
