// Adding the edits on disk to the session's draft. The draft's operations
// are re-derived from the workstream's head on every add: the files
// concerned are read as the draft has them, the edits on disk laid over
// them, and the diff from the head to that result becomes the draft.

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "applied_drafts.h"
#include "norle/engine/apply.h"
#include "norle/engine/carry_changes.h"
#include "norle/engine/state_build.h"
#include "norle/platform/work_pool.h"
#include "norle/store/checkout_writes.h"
#include "norle/store/drafts.h"
#include "norle/store/session_file.h"
#include "norle/store/symbol_merge.h"
#include "norle/workspace/disk_bookkeeping.h"
#include "norle/workspace/labels.h"
#include "norle/workspace/other_drafts.h"
#include "norle/workspace/repo_path_input.h"
#include "workspace_impl.h"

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

// The keys of `keyed` (a map in key order) that path_in_targets accepts for
// the normalised `target`: every key for the empty target, else the target
// itself and the range of keys below it as a folder.
void insert_matching(Paths& into, std::string_view target, const auto& keyed) {
  if (target.empty()) {
    for (const auto& entry : keyed) into.insert(into.end(), entry.first);
    return;
  }
  if (const auto same = keyed.find(target); same != keyed.end()) into.insert(same->first);
  const std::string folder = std::string(target) + '/';
  for (auto it = keyed.lower_bound(folder); it != keyed.end() && it->first.starts_with(folder);
       ++it) {
    into.insert(into.end(), it->first);
  }
}

std::vector<std::string> report_labels(const AddReport& report) {
  std::vector<std::string> labels;
  labels.reserve(report.size());
  for (const protocol::ReportLine& line : report) labels.push_back(line.name);
  return labels;
}

// The texts among `files` segmented on the pool as the older-copy rules
// segment them, continuing the draft's version: while the results are held,
// those rules and the diffs that follow look them up instead of parsing
// them one after another. A file that cannot be made is left to them.
std::vector<std::shared_ptr<const protocol::FileState>> segment_ahead(
    const protocol::WorkstreamState& draft_state, const TakenFiles& files,
    const engine::ObjectStore& store) {
  std::vector<const TakenFiles::value_type*> texts;
  for (const auto& entry : files) {
    if (*entry.second) texts.push_back(&entry);
  }
  return platform::parallel_map(texts.size(), [&](std::size_t i) {
    const auto& [path, bytes] = *texts[i];
    base::Result<std::shared_ptr<const protocol::FileState>> made =
        engine::shared_file_state_from_content(file_of(draft_state.files, path).get(), path,
                                               **bytes, store);
    return made.ok() ? std::move(made).value() : nullptr;
  });
}

// The files an add ends with: those of `before`, each path set here with
// the bytes held elsewhere (outliving this), held here, or absent.
class AfterFiles {
 public:
  explicit AfterFiles(const engine::Contents& before) : before_(before) {}

  // The bytes at `path`; null when the file is absent.
  const std::string* find(std::string_view path) const {
    if (const auto set = set_.find(path); set != set_.end()) return set->second;
    const auto found = before_.find(path);
    return found == before_.end() ? nullptr : &found->second;
  }

  void point(std::string path, const std::string* bytes) {
    set_.insert_or_assign(std::move(path), bytes);
  }
  void hold(std::string path, std::string bytes) {
    point(std::move(path), &held_.emplace_back(std::move(bytes)));
  }

  // changed_keys of `reference` and these files.
  Paths differing_from(const engine::Contents& reference) const {
    Paths keys;
    for (const auto& [path, bytes] : reference) keys.insert(keys.end(), path);
    for (const auto& [path, bytes] : before_) keys.insert(path);
    for (const auto& [path, bytes] : set_) keys.insert(path);
    Paths differing;
    for (const std::string& path : keys) {
      const std::string* mine = find(path);
      const auto theirs = reference.find(path);
      const bool same =
          theirs == reference.end() ? mine == nullptr : mine != nullptr && *mine == theirs->second;
      if (!same) differing.insert(differing.end(), path);
    }
    return differing;
  }

  // The files among `paths`, as views.
  engine::ContentViews views(const Paths& paths) const {
    engine::ContentViews out;
    for (const std::string& path : paths) {
      if (const std::string* bytes = find(path)) out.emplace_hint(out.end(), path, *bytes);
    }
    return out;
  }

 private:
  const engine::Contents& before_;
  std::map<std::string, const std::string*, std::less<>> set_;
  std::list<std::string> held_;
};

// The files of `state` (the draft's state on the head) among `paths` that
// the draft creates from a stored blob and no other of its operations
// touches: what they hold is known without reading them back. Carrying the
// draft onto the head checked those blobs.
engine::KnownFiles files_created_whole(const protocol::Draft& draft,
                                       const protocol::WorkstreamState& state, const Paths& paths) {
  using protocol::Operation;
  // Each file an operation touches, with the blob it is created from (null
  // for any other touch).
  std::vector<std::pair<std::string_view, const protocol::Hash*>> touches;
  touches.reserve(draft.ops.size());
  std::vector<std::string> others;
  for (const Operation& op : draft.ops) {
    if (const auto* create = std::get_if<Operation::FileCreate>(&op.v)) {
      touches.emplace_back(create->path, create->blob ? &*create->blob : nullptr);
      continue;
    }
    // Operations that may change files without naming them: nothing known.
    if (std::holds_alternative<Operation::TextEdit>(op.v) ||
        std::holds_alternative<Operation::ThreadAdd>(op.v) ||
        std::holds_alternative<Operation::DecisionAdd>(op.v)) {
      return {};
    }
    for (std::string& file : op.touched_files()) others.push_back(std::move(file));
  }
  for (const std::string& file : others) touches.emplace_back(file, nullptr);
  std::ranges::sort(touches, {}, &std::pair<std::string_view, const protocol::Hash*>::first);

  engine::KnownFiles known;
  for (std::size_t i = 0; i < touches.size(); ++i) {
    const auto [path, blob] = touches[i];
    const bool once = (i == 0 || touches[i - 1].first != path) &&
                      (i + 1 == touches.size() || touches[i + 1].first != path);
    if (!once || blob == nullptr) continue;
    const auto file = state.files.find(path);
    if (file == state.files.end() || !paths.contains(path)) continue;
    known.emplace_hint(known.end(), file->first, engine::KnownFile{file->second, *blob});
  }
  return known;
}

// Whether a render left every file on disk as it was.
bool wrote_nothing(const store::RenderOutcome& outcome) {
  return outcome.written.empty() && outcome.removed.empty() && outcome.merged.empty();
}

}  // namespace

base::Result<AddReport> WorkspaceImpl::add(const std::vector<std::string>& targets) {
  return add_with_scan(targets, AddOptions{}, std::nullopt);
}

base::Result<AddReport> WorkspaceImpl::add(const std::vector<std::string>& targets,
                                           ScannedDisk scanned) {
  return add_with_scan(targets, AddOptions{}, std::move(scanned));
}

base::Result<AddReport> WorkspaceImpl::add_to_draft(const std::vector<std::string>& targets,
                                                    const AddOptions& options) {
  return add_with_scan(targets, options, std::nullopt);
}

base::Result<AddReport> WorkspaceImpl::add_with_scan(const std::vector<std::string>& given_targets,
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

  // A caller's carry and disk index, taken under the same locks, are what
  // carrying and loading again would give.
  std::optional<DraftOnHead> carried = scanned ? std::move(scanned->carried) : std::nullopt;
  const DraftOnHead view = carried ? std::move(*carried) : NORLE_TRY(carry_draft_forward(ws));
  NORLE_TRY(check_rendered_workstream(ws, view.draft_state));
  // Read once: keeping the un-added edits and the scan save it, the
  // older-copy rules read it, the files brought up to the head change and
  // save it.
  store::DiskIndex index =
      scanned && scanned->index ? std::move(*scanned->index) : store::load_disk_index(*repo_);
  const store::RenderOutcome kept = NORLE_TRY(keep_unadded_edits(
      ws, std::make_shared<const protocol::WorkstreamState>(view.draft_state), index));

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

  // A caller's scan stands while the disk is as it was.
  store::DiskScan scan;
  if (scanned && scanned->base == draft_state.id && wrote_nothing(kept)) {
    scan = std::move(scanned->scan);
  } else {
    scan = NORLE_TRY(scan_disk(draft_state, index));
  }

  const Paths drafted_paths = engine::changed_paths(draft_state, view.head_state);
  // The files concerned as the draft has them: read back, or, for files the
  // draft creates whole that this add leaves as they are, known by their
  // blobs.
  engine::Contents before;
  engine::KnownFiles unread;
  if (adoption) {
    before = NORLE_TRY(store::read_state_contents(draft_state, object_store_));
  } else {
    Paths concerned = drafted_paths;
    Paths read;
    for (const auto& [path, bytes] : scan.changed) read.insert(path);
    for (const std::string& target : targets) {
      if (const auto symbol = symbol_target(target)) {
        base::Result<std::string> file = normalize_repo_path(repo_->root(), symbol->first);
        if (file.ok()) read.insert(std::move(file).value());
      }
    }
    unread = files_created_whole(view.draft, draft_state, concerned);
    for (const std::string& path : read) unread.erase(path);
    std::erase_if(concerned, [&unread](const std::string& path) { return unread.contains(path); });
    concerned.merge(read);
    before = NORLE_TRY(
        store::read_state_contents(store::restrict_state(draft_state, concerned), object_store_));
  }

  const ForeignTaken foreign = NORLE_TRY(foreign_draft_takes(ws, view, scan.changed, adopted));
  if (!foreign.left_out.empty()) {
    push_notice(NoticeKind::LeftOutForeign, foreign.left_out,
                "Left out edits on disk that are in another agent's draft in '" + ws +
                    "' (not yours to add): " + comma_joined(foreign.left_out) + ".");
  }

  const std::vector<std::shared_ptr<const protocol::FileState>> segmented =
      segment_ahead(view.draft_state, foreign.files, object_store_);
  const std::optional<protocol::Hash> unrecorded_head = unrecorded_copy_head(*this, ws, view.info);
  // The new contents: `before` with each considered file as taken from
  // disk, or absent.
  FileOutcomes outcomes;
  TakenFiles taken;
  std::list<std::optional<std::string>> decided_contents;
  for (const auto& [path, bytes] : foreign.files) {
    OlderCopyDecision decided =
        NORLE_TRY(older_copy_decision(ws, view, index, unrecorded_head, path, *bytes));
    taken.emplace_hint(taken.end(), path,
                       decided.as_on_disk
                           ? bytes
                           : &decided_contents.emplace_back(std::move(decided.outcome.content)));
    outcomes.emplace(path, std::move(decided.outcome));
  }
  const auto new_bytes = [&](std::string_view path) -> const std::string* {
    if (const auto found = taken.find(path); found != taken.end()) {
      return *found->second ? &**found->second : nullptr;
    }
    const auto found = before.find(path);
    return found == before.end() ? nullptr : &found->second;
  };

  // Every key of the new contents is one of the draft state's or of the
  // outcomes'.
  AfterFiles after(before);
  Paths selected;
  for (const std::string& target : targets) {
    if (const auto symbol = symbol_target(target)) {
      const std::string file = NORLE_TRY(normalize_repo_path(repo_->root(), symbol->first));
      engine::Contents in_after;
      if (const std::string* bytes = after.find(file)) in_after.emplace(file, *bytes);
      engine::Contents in_new;
      if (const std::string* bytes = new_bytes(file)) in_new.emplace(file, *bytes);
      NORLE_TRY(store::resolve_add_target(object_store_, draft_state, in_after, in_new, file,
                                          symbol->second));
      if (auto merged = in_after.find(file); merged != in_after.end()) {
        after.hold(file, std::move(merged->second));
      } else {
        after.point(file, nullptr);
      }
      selected.insert(file);
      continue;
    }
    const std::string normalized = NORLE_TRY(normalize_repo_path(repo_->root(), target));
    Paths matching;
    insert_matching(matching, normalized, draft_state.files);
    insert_matching(matching, normalized, outcomes);
    if (matching.empty()) {
      // A leftover of the files rendered before, removed just now: the
      // caller's scan saw it, but there is nothing left to add.
      if (std::ranges::find(kept.removed, normalized) != kept.removed.end()) continue;
      return base::Error("'" + target + "' does not match any file on disk or in '" + ws + "'.");
    }
    for (const std::string& path : matching) {
      // An unread file stays as the draft has it: nothing on disk changed it.
      if (!unread.contains(path)) after.point(path, new_bytes(path));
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
  if (adoption) after.hold(adoption->decision_file, adoption->decision_text);

  const Paths changed_on_disk = after.differing_from(before);
  if (changed_on_disk.empty() && !adoption) {
    NORLE_TRY(
        bring_older_files_up(ws, view, draft_state, {}, scan.changed, selected_outcomes, index));
    return AddReport{};
  }

  // Only files whose bytes differ from the reference are scanned and
  // described.
  const engine::Contents adopted_reference =
      adoption ? NORLE_TRY(store::read_state_contents(pre_adoption, object_store_))
               : engine::Contents{};
  const Paths changed = adoption ? after.differing_from(adopted_reference) : changed_on_disk;
  NORLE_TRY(check_secrets(after.views(changed)));

  const std::vector<protocol::Operation> report_ops =
      NORLE_TRY(diff_file_views(object_store_, pre_adoption, after.views(changed), changed));

  Paths drafted = changed_on_disk;
  drafted.insert(drafted_paths.begin(), drafted_paths.end());
  protocol::Draft new_draft = view.draft;
  new_draft.ops = NORLE_TRY(
      diff_file_views(object_store_, view.head_state, after.views(drafted), unread, drafted));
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
      engine::apply_ops(view.head_state, new_draft.ops, object_store_, unread);
  if (!applied.ok()) return base::Error(engine_text(applied.error()));
  const auto new_state =
      std::make_shared<const protocol::WorkstreamState>(std::move(applied).value());
  AppliedDrafts::global().remember(view.head_state.id, ops_digest(new_draft.ops), new_state);

  AddReport report = protocol::describe_operations(report_ops, pre_adoption, *new_state);
  // The files on disk show the new draft's state from its write on.
  NORLE_TRY(begin_pending_render(ws, new_draft, new_state->id, view.info.head));
  NORLE_TRY(write_draft(ws, view.draft, new_draft, report_labels(report), protocol::DraftVia::Add));
  if (adoption) NORLE_TRY(record_adoption(ws, *adoption));
  note_rendered_head(new_state->id, view.info.head);
  NORLE_TRY(record_rendered(ws, new_state));
  NORLE_TRY(store::remove_pending_render(session_key_));
  NORLE_TRY(
      bring_older_files_up(ws, view, *new_state,
                           std::vector<std::string>(changed_on_disk.begin(), changed_on_disk.end()),
                           scan.changed, selected_outcomes, index));
  return report;
}

}  // namespace norle::workspace
