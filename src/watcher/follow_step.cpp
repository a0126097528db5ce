#include "norle/watcher/follow_step.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>
#include <variant>

#include "mirror_step.h"
#include "norle/analysis/segment_memo.h"
#include "norle/platform/files.h"
#include "norle/platform/heap.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/recent_states.h"
#include "norle/watcher/disk_events.h"
#include "norle/workspace/carried_drafts.h"
#include "norle/workspace/draft_on_head.h"
#include "norle/workspace/notice.h"
#include "norle/workspace/workspace.h"
#include "say.h"

namespace norle::watcher {
namespace {

using workspace::Workspace;
using DraftEntry = WatcherShared::DraftEntry;

constexpr std::size_t kLabelsShown = 5;

// The entries of the session's drafts folder with their stat, by name;
// empty when there is no such folder. Every writer of a draft takes the
// locks and renames a new file onto it (or removes it), so a rewrite shows
// as another inode even within one tick of the file clock.
std::vector<DraftEntry> drafts_entries(const WatcherShared& shared) {
  std::vector<DraftEntry> entries;
  platform::Files& files = platform::files();
  const std::filesystem::path folder = shared.root() / session_drafts_path();
  base::Result<std::vector<platform::FolderEntry>> listed = files.list(folder);
  if (!listed.ok()) return entries;
  for (platform::FolderEntry& entry : *listed) {
    const base::Result<platform::FileInfo> st =
        files.info(folder / entry.name, platform::Links::NoFollow);
    if (!st.ok()) continue;
    const auto nanos = [](std::int64_t seconds, std::int64_t nanoseconds) {
      return seconds * 1000000000 + nanoseconds;
    };
    entries.push_back({std::move(entry.name), st->inode, static_cast<std::int64_t>(st->size),
                       nanos(st->modified_seconds, st->modified_nanos),
                       nanos(st->changed_seconds, st->changed_nanos)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DraftEntry& a, const DraftEntry& b) { return a.name < b.name; });
  return entries;
}

// Whether the drafts folder is as the last add or carry part left it.
bool drafts_as_left(const std::optional<std::vector<DraftEntry>>& left,
                    const WatcherShared& shared) {
  return left && *left == drafts_entries(shared);
}

// A fresh workspace of the checkout with both locks taken, its scans passing
// over the watcher's own files. One that fails to lock is dropped, which
// lets go of a session lock it may have taken.
base::Result<Workspace> open_locked(const WatcherShared& shared) {
  Workspace ws = NORLE_TRY(Workspace::open(shared.root()));
  ws.set_passed_over(shared.own_files());
  NORLE_TRY(ws.acquire_locks());
  return ws;
}

// "<label>: <reason>" for an un-added edit kept on disk across the sync.
std::string held_line(const workspace::HeldFile& held) {
  std::string line = held.label + ": kept as it is on disk";
  if (held.by) line += ", over the version of " + *held.by;
  return line;
}

// Under the locks: what the sync part prints once they are released.
base::Result<std::vector<std::string>> sync_disk(Workspace& ws) {
  const workspace::SyncOutcome synced = NORLE_TRY(ws.sync());
  std::vector<std::string> lines;
  if (!synced.received.empty()) {
    lines.push_back("received " + std::to_string(synced.received.size()) + " norle(s) in '" +
                    synced.workstream + "'");
  }
  if (!synced.render.written.empty()) {
    lines.push_back("files on disk updated: " + workspace::comma_joined(synced.render.written));
  }
  if (!synced.render.removed.empty()) {
    lines.push_back("files on disk removed: " + workspace::comma_joined(synced.render.removed));
  }
  for (const workspace::HeldFile& held : synced.held) lines.push_back(held_line(held));
  lines.insert(lines.end(), synced.notes.begin(), synced.notes.end());
  for (std::string& text : ws.take_notices()) lines.push_back(std::move(text));
  return lines;
}

base::Result<std::vector<std::string>> locked_sync(const WatcherShared& shared) {
  Workspace ws = NORLE_TRY(open_locked(shared));
  base::Result<std::vector<std::string>> lines = sync_disk(ws);
  ws.release_locks();
  return lines;
}

// The files on disk brought up to the workstream's head, or, in a mirror,
// the mirror step.
void sync_part(const WatcherShared& shared) {
  if (const std::optional<config::MirrorSettings>& mirror = shared.settings().mirror) {
    mirror_step(shared.root(), *mirror);
    return;
  }
  const base::Result<std::vector<std::string>> lines = locked_sync(shared);
  if (!lines.ok()) {
    say(true, "⚠️  Could not update files on disk: " + lines.error().to_string());
    return;
  }
  for (const std::string& line : *lines) say(false, "📥 " + line);
}

// The targets of the add among `changed` (sorted): all of them, or, past
// the new-file limit, only those `draft` holds, after a warning.
std::vector<std::string> add_targets(WatcherShared& shared, std::vector<std::string> changed,
                                     const protocol::WorkstreamState& draft) {
  std::vector<std::string> tracked;
  for (const std::string& path : changed) {
    if (draft.files.contains(path)) tracked.push_back(path);
  }
  const std::size_t new_files = changed.size() - tracked.size();
  if (new_files <= kNewFileLimit) return changed;
  warn_once(shared, shared.new_files_warned().emplace(new_files_warning(new_files)));
  return tracked;
}

// Under the locks: the lines the add part prints once they are released.
base::Result<std::vector<std::string>> add_disk_edits(WatcherShared& shared, Workspace& ws) {
  const std::string name = NORLE_TRY(ws.current_workstream());
  workspace::DraftOnHead carried = NORLE_TRY(ws.carry_draft_forward(name));
  store::DiskIndex index = store::load_disk_index(ws.repo());
  store::DiskScan scan = NORLE_TRY(ws.scan_disk(*carried.draft_state, index));
  std::vector<std::string> changed;
  changed.reserve(scan.changed.size());
  for (const auto& entry : scan.changed) changed.push_back(entry.first);

  const std::vector<std::string> targets =
      add_targets(shared, std::move(changed), *carried.draft_state);
  if (targets.empty()) {
    NORLE_TRY(store::save_disk_index(index));
    return std::vector<std::string>{};
  }

  // The add takes this carry, index and scan rather than carrying, loading
  // and reading the checkout again.
  const workspace::AddReport added = NORLE_TRY(ws.add(
      targets, workspace::ScannedDisk(std::move(scan), std::move(carried), std::move(index))));
  std::vector<std::string> lines = ws.take_notices();
  if (!added.empty()) {
    std::vector<std::string> labels;
    labels.reserve(added.size());
    for (const protocol::ReportLine& item : added) labels.push_back(item.name);
    lines.insert(lines.begin(), added_line(labels));
  }
  return lines;
}

// The add reads the draft under the locks, whoever wrote it: the drafts
// folder it leaves is one the add part has seen, noted unless it failed.
base::Result<std::vector<std::string>> locked_add(WatcherShared& shared) {
  shared.drafts_left().reset();
  shared.new_files_warned().reset();
  Workspace ws = NORLE_TRY(open_locked(shared));
  base::Result<std::vector<std::string>> lines = add_disk_edits(shared, ws);
  if (lines.ok()) shared.drafts_left() = drafts_entries(shared);
  ws.release_locks();
  return lines;
}

void add_part(WatcherShared& shared) {
  const base::Result<std::vector<std::string>> lines = locked_add(shared);
  if (!lines.ok()) {
    warn_once(shared,
              "⚠️  Could not add your edits to your draft: " + lines.error().to_string());
    return;
  }
  for (const std::string& line : *lines) say(false, line);
}

// Under the locks: the draft exchanged with the user's other devices; the
// workspace's notices are printed before the locks are let go. The drafts
// folder it leaves is noted only when the carry went well and found the
// folder as the last part left it: a draft another writer (or the sync
// part) changed since has not been through an add.
base::Result<workspace::CarriedOutcome> locked_carry(WatcherShared& shared) {
  const std::optional<std::vector<DraftEntry>> left = std::move(shared.drafts_left());
  shared.drafts_left().reset();
  Workspace ws = NORLE_TRY(open_locked(shared));
  const bool as_left = drafts_as_left(left, shared);
  base::Result<workspace::CarriedOutcome> outcome = ws.save_carried(shared.device());
  if (outcome.ok()) {
    for (const std::string& text : ws.take_notices()) say(false, text);
    if (as_left) shared.drafts_left() = drafts_entries(shared);
  }
  ws.release_locks();
  return outcome;
}

void forget_last_warning(WatcherShared& shared) {
  WatcherShared::LastWarning& last = shared.last_warning();
  std::lock_guard lock(last.mutex);
  last.text.clear();
}

void report_carried(WatcherShared& shared, const workspace::CarriedOutcome& outcome) {
  using Outcome = workspace::CarriedOutcome;
  if (const auto* saved = std::get_if<Outcome::Saved>(&outcome.v)) {
    say(false, "☁️  Your draft in '" + saved->workstream +
                   "' is saved for your other devices (revision " + std::to_string(saved->rev) +
                   ").");
    forget_last_warning(shared);
  } else if (const auto* picked = std::get_if<Outcome::PickedUp>(&outcome.v)) {
    const std::string from = picked->device.empty() ? "" : " from " + picked->device;
    say(false, "☁️  Picked up your draft in '" + picked->workstream + "'" + from +
                   " (revision " + std::to_string(picked->rev) + ", " +
                   std::to_string(picked->changes.size()) + " change(s)); files on disk show it.");
    forget_last_warning(shared);
  } else if (const auto* conflict = std::get_if<Outcome::Conflict>(&outcome.v)) {
    warn_once(shared, stale_draft_warning(*conflict));
  }
}

// Whether the carry saved or picked up a draft.
bool carry_part(WatcherShared& shared) {
  const base::Result<workspace::CarriedOutcome> outcome = locked_carry(shared);
  if (!outcome.ok()) {
    warn_once(shared, "⚠️  Your draft was not carried to your other devices: " +
                          outcome.error().to_string());
    return false;
  }
  report_carried(shared, *outcome);
  using Outcome = workspace::CarriedOutcome;
  return std::holds_alternative<Outcome::Saved>(outcome->v) ||
         std::holds_alternative<Outcome::PickedUp>(outcome->v);
}

// Frees the file states let go of, which stay allocated while the memo holds
// weak references to them, and hands the freed heap back, so that the
// watcher does not idle at its largest step's size. Done once steps go
// quiet, not after each: trimming walks the whole heap (a fifth of a step
// over a 5 000-file draft) and the next step faults the pages in again.
void hand_back_freed_memory() {
  protocol::FileHashMemo::global().prune();
  platform::return_freed_heap();
}

}  // namespace

base::Result<StepEffect> follow_step(const SharedPtr& shared, const FollowFlags& flags) {
  FollowFlags due = flags;
  // The draft this watcher wrote wakes it as any change of the drafts
  // folder does: that wake-up finds nothing to add or carry, and alone it
  // lets go of nothing to prune. The new files the last add part warned of
  // are still there: they are warned of as its add part would.
  const bool own_draft = due.drafts && drafts_as_left(shared->drafts_left(), *shared);
  if (own_draft) due.drafts = false;
  const auto warn_again = [&shared, own_draft] {
    const std::optional<std::string>& warned = shared->new_files_warned();
    if (own_draft && warned) warn_once(*shared, *warned);
  };
  if (own_draft && due == FollowFlags{}) {
    warn_again();
    return StepEffect::kQuiet;
  }
  bool worked = false;
  if (due.sync) {
    sync_part(*shared);
    worked = true;
  }
  if (shared->carry_draft()) {
    const bool add = due.disk || due.drafts;
    if (add) {
      add_part(*shared);
      worked = true;
    } else {
      warn_again();
    }
    if (due.sync || add || due.carry) worked |= carry_part(*shared);
  }
  protocol::FileHashMemo::global().prune_after_puts();
  return worked ? StepEffect::kWorked : StepEffect::kQuiet;
}

void release_step_caches() {
  store::RecentStates::global().clear();
  analysis::SegmentMemo::global().clear();
  store::forget_verified_objects();
  store::forget_kept_drafts();
  workspace::forget_applied_drafts();
  hand_back_freed_memory();
}

void warn_once(WatcherShared& shared, std::string_view text) {
  WatcherShared::LastWarning& last = shared.last_warning();
  std::lock_guard lock(last.mutex);
  if (last.text == text) return;
  say(false, text);
  last.text = text;
}

std::string added_line(const std::vector<std::string>& labels) {
  std::string line = "📝 Added to your draft: ";
  if (labels.size() <= kLabelsShown) return line + workspace::comma_joined(labels);
  const std::vector<std::string> shown(labels.begin(), labels.begin() + kLabelsShown);
  return line + workspace::comma_joined(shown) + " and " +
         std::to_string(labels.size() - kLabelsShown) + " more";
}

std::string stale_draft_warning(const workspace::CarriedOutcome::Conflict& conflict) {
  std::string where;
  if (conflict.other) {
    if (!conflict.other->device.empty()) where += " on " + conflict.other->device;
    where += " at " + conflict.other->updated_at.format_local("%H:%M");
  }
  return "⚠️  Your draft in '" + conflict.workstream + "' also changed" + where +
         " (revision " + std::to_string(conflict.rev) +
         "), differently: nothing was overwritten. Keep that one with 'norle draft take --force', "
         "or this one with 'norle draft send --force'.";
}

std::string new_files_warning(std::size_t count) {
  return "⚠️  " + std::to_string(count) +
         " new files appeared (is a build folder missing from .norleignore?): only edits to files "
         "Norle already tracks are added. Add new files yourself with 'norle add <path>'.";
}

}  // namespace norle::watcher
